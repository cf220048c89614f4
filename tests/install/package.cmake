# The Debian package: its files and its Depends, which come from the shared
# libraries the program and the module link (dpkg-shlibdeps) plus the fonts.
# Arguments: -DBUILD=<build dir> -DDIR=<work dir>
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
execute_process(COMMAND cpack -G DEB --config "${BUILD}/CPackConfig.cmake" -B "${DIR}" RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack: ${rc} ${out} ${err}")
endif()
file(GLOB deb "${DIR}/r20_*.deb")
if(NOT deb)
  message(FATAL_ERROR "no package in ${DIR}: ${out}")
endif()
execute_process(COMMAND dpkg-deb -c ${deb} OUTPUT_VARIABLE files)
# The package's version is the build's, from git (written at build time, read when cpack runs).
file(STRINGS "${BUILD}/version/r20_version.txt" built LIMIT_COUNT 1)
execute_process(COMMAND dpkg-deb -f ${deb} Version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT version STREQUAL built OR NOT version MATCHES "^[0-9.]+\\+[0-9]+\\.g[0-9a-f]+$")
  message(FATAL_ERROR "package version ${version}, build ${built}")
endif()
foreach(want "./usr/bin/r20" "./usr/lib/[^ ]*libR88506_SE18733\\.so\\.0 -> " "./usr/share/man/man1/r20\\.1\\.gz"
        "./usr/share/r20/sql/install-support\\.sql" "./usr/share/doc/r20/guia\\.md" "./usr/share/doc/r20/copyright"
        "./usr/share/doc/r20/changelog\\.gz")
  if(NOT files MATCHES "${want}")
    message(FATAL_ERROR "package without ${want}:\n${files}")
  endif()
endforeach()
if(files MATCHES "\\./usr/include|/build|\\.a\n")
  message(FATAL_ERROR "package holds build files:\n${files}")
endif()
execute_process(COMMAND dpkg-deb -f ${deb} Depends OUTPUT_VARIABLE depends)
foreach(want libqt6core6 libqt6widgets6 libqt6printsupport6 libpq5 libsqlite3-0 libodbc libc6 fonts-liberation
        fonts-wine fonts-dejavu-extra)
  if(NOT depends MATCHES "${want}")
    message(FATAL_ERROR "Depends without ${want}: ${depends}")
  endif()
endforeach()
# lpstat and lpadmin, to see and set up the print server's queues the module prints on.
execute_process(COMMAND dpkg-deb -f ${deb} Suggests OUTPUT_VARIABLE suggests)
if(NOT suggests MATCHES "cups-client")
  message(FATAL_ERROR "Suggests without cups-client: ${suggests}")
endif()
file(REMOVE_RECURSE "${DIR}")
