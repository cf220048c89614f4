# A fresh fixture database in DIR for a host run: the passwords are generated into
# a private configuration file when the database is created and read back here
# into `user` and `password`.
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
