# The version of the program, the module and the package, taken from git at
# every build (cmake/R20VersionFromGit.cmake): a commit without a new
# configure still gets its own version. R20_BUILD_VERSION sets it by hand.
set(R20_BUILD_VERSION "" CACHE STRING "Version of the build instead of the one from git (packagers)")
set(R20_VERSION_DIR ${CMAKE_BINARY_DIR}/version)
set(R20_VERSION_FILE ${R20_VERSION_DIR}/r20_version.txt)
set(R20_CHANGELOG ${R20_VERSION_DIR}/changelog.gz)
file(MAKE_DIRECTORY ${R20_VERSION_DIR})
set(_r20_version_args -DSOURCE=${CMAKE_SOURCE_DIR} -DBASE=${PROJECT_VERSION} -DOVERRIDE=${R20_BUILD_VERSION}
                      -DHEADER=${R20_VERSION_DIR}/r20_version.h -DTEXT=${R20_VERSION_FILE} -DCHANGELOG=${R20_CHANGELOG})
# Once at configure time, so that the files exist before the first build.
execute_process(COMMAND ${CMAKE_COMMAND} ${_r20_version_args} -P ${CMAKE_SOURCE_DIR}/cmake/R20VersionFromGit.cmake)
add_custom_target(r20_version ALL
                  COMMAND ${CMAKE_COMMAND} ${_r20_version_args} -P ${CMAKE_SOURCE_DIR}/cmake/R20VersionFromGit.cmake
                  BYPRODUCTS ${R20_VERSION_DIR}/r20_version.h ${R20_VERSION_FILE} ${R20_CHANGELOG}
                  COMMENT "" VERBATIM)
foreach(_t r20 R88506_SE18733)
  add_dependencies(${_t} r20_version)
  target_include_directories(${_t} PRIVATE ${R20_VERSION_DIR})
endforeach()
