# Fails when a source includes a folder above its layer.
# Usage: cmake -DROOT=<source dir> -P check.cmake
# Each rule: the folder whose files are checked, then the folders they may not include.
set(rules
  "src/platform:library|session|forms|search|reports|host|database"
  "src/platform/dates:platform/db|platform/oraclesql|platform/banded|platform/widgets|platform/sheets"
  "src/platform/oraclesql:platform/db"
  "src/session:database|library|forms|search|reports|host")
set(violations "")
foreach(rule IN LISTS rules)
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 alternatives)
  file(GLOB_RECURSE files "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(f IN LISTS files)
    file(STRINGS "${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${alternatives})/")
    foreach(line IN LISTS includes)
      file(RELATIVE_PATH rel "${ROOT}" "${f}")
      string(STRIP "${line}" line)
      string(APPEND violations "  ${rel}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "Includes that point upwards:\n${violations}")
endif()
