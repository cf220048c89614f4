# The plain host on a fresh fixture database. The passwords are generated into
# a private configuration file when the database is created and read back here.
# Arguments: -DR20=<r20> -DHOST=<plain_host> -DMODULE=<module> -DDIR=<work dir>
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
set(ENV{R20_CONFIG} "${DIR}/r20.conf")
set(ENV{QT_QPA_PLATFORM} offscreen)
file(MAKE_DIRECTORY "${DIR}/run")
file(CHMOD "${DIR}/run" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{XDG_RUNTIME_DIR} "${DIR}/run")
execute_process(COMMAND "${R20}" create-db --fixture "${DIR}/fixture.db" RESULT_VARIABLE rc OUTPUT_QUIET
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "create-db: ${rc} ${err}")
endif()
file(STRINGS "${DIR}/r20.conf" conf)
foreach(line IN LISTS conf)
  if(line MATCHES "^user=(.*)$")
    set(user "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^password=(.*)$")
    set(password "${CMAKE_MATCH_1}")
  endif()
endforeach()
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
