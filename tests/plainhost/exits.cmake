# One exit order of a host (exit_host.c) on a fresh fixture database: status 0
# and nothing on stderr from a sanitizer or a crash.
# Arguments: -DR20=<r20> -DHOST=<host> -DMODULE=<module> -DDIR=<work dir> -DMODE=<mode>
include(${CMAKE_CURRENT_LIST_DIR}/fixture.cmake)
execute_process(COMMAND "${HOST}" "${MODULE}" "${DIR}/fixture.db" "${user}" "${password}" "${DIR}/r20.pdf" "${MODE}"
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc STREQUAL "0" OR err MATCHES "Sanitizer|runtime error|Segmentation|Aborted")
  message(FATAL_ERROR "${MODE}: the host ended with '${rc}': ${err}")
endif()
file(REMOVE_RECURSE "${DIR}")
