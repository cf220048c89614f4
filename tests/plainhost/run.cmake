# The plain host on a fresh fixture database. The passwords are generated into
# a private configuration file when the database is created and read back here.
# Arguments: -DR20=<r20> -DHOST=<plain_host> -DMODULE=<module> -DDIR=<work dir>
include(${CMAKE_CURRENT_LIST_DIR}/fixture.cmake)
execute_process(COMMAND "${HOST}" "${MODULE}" "${DIR}/fixture.db" "${user}" "${password}" "${DIR}/r20.pdf"
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "plain_host ended with '${rc}': ${err}")
endif()
# No display and no platform asked for, as on a server: the module must not end the host.
unset(ENV{QT_QPA_PLATFORM})
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
unset(ENV{XDG_SESSION_TYPE})
execute_process(COMMAND "${HOST}" "${MODULE}" "${DIR}/fixture.db" "${user}" "${password}" "${DIR}/sem-tela.pdf"
                        sem-tela RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "plain_host without a display ended with '${rc}': ${err}")
endif()
file(REMOVE_RECURSE "${DIR}")
