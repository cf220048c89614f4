# Read by cpack before it writes the package: the version of the build it packs
# (written at every build), not the one of the last configure.
if(EXISTS "${CPACK_R20_VERSION_FILE}")
  file(STRINGS "${CPACK_R20_VERSION_FILE}" _v LIMIT_COUNT 1)
  set(CPACK_PACKAGE_VERSION "${_v}")
  set(CPACK_DEBIAN_PACKAGE_VERSION "${_v}")
endif()
