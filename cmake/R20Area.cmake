# Everything linked into the module must let it leave the process when the host
# unloads it: GCC marks some template statics STB_GNU_UNIQUE, which pins a
# library in memory until exit, when its unload step would run after the host's
# libraries are gone.
set(R20_MODULE_CXX_FLAGS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(R20_MODULE_CXX_FLAGS -fno-gnu-unique)
endif()

# r20_area(target folder deps...): a static library of every .cpp in the folder
# (an interface library while the folder holds no source yet).
function(r20_area target dir)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h
                                   ${CMAKE_SOURCE_DIR}/${dir}/*.qrc)
  list(FILTER _src INCLUDE REGEX "\\.cpp$")
  if(_src)
    file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h
                                     ${CMAKE_SOURCE_DIR}/${dir}/*.qrc)
    add_library(${target} STATIC ${_all})
    target_compile_options(${target} PRIVATE ${R20_MODULE_CXX_FLAGS})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARGN})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
endfunction()

# r20_test_code(target): how test programs and their helpers are compiled.
# Test code is compiled for debugging (-Og) whatever the build type: the code
# under test keeps the build's optimisation, while the tests' own code, mostly
# expanded GoogleTest macros, took most of the build time at -O2. Each program
# is compiled as a few unity sources so that the toolkit headers are parsed a
# few times per program instead of once per file; a test file therefore keeps
# its file-local helpers in an anonymous namespace with names that do not
# clash with its neighbours' (GCC's warning about a class of an anonymous
# namespace in an included file is off for that reason). The tests hold no
# Q_OBJECT, so there is no moc.
function(r20_test_code target)
  target_compile_options(${target} PRIVATE -Og $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  set_target_properties(${target} PROPERTIES AUTOMOC OFF UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 4)
  # Every test program: the child processes it starts stay visible to ThreadSanitizer.
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/TsanSpawn.c)
  endif()
endfunction()

# r20_test(name deps...): one GoogleTest binary from tests/<name>/*.cpp.
function(r20_test name)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${name}/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(test_${name} ${_src})
  r20_test_code(test_${name})
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${ARGN} GTest::gtest_main GTest::gmock
                        Qt6::Test Qt6::Widgets Qt6::PrintSupport)
  target_compile_definitions(test_${name} PRIVATE
      R20_SOURCE_DIR="${CMAKE_SOURCE_DIR}" R20_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
endfunction()
