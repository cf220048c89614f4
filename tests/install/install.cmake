# `cmake --install` into a temporary root (DESTDIR), then the installed r20 on its
# own: it must load the installed module (never the build tree's) and run the
# headless report there.
# Arguments: -DBUILD=<build dir> -DDIR=<work dir>
file(REMOVE_RECURSE "${DIR}")
set(root "${DIR}/root")
set(ENV{DESTDIR} "${root}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix /usr RESULT_VARIABLE rc OUTPUT_QUIET
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install: ${rc} ${err}")
endif()
unset(ENV{DESTDIR})

# What a plant gets: the versioned library and its links, the program, the manual, the SQL.
file(GLOB_RECURSE installed RELATIVE "${root}" "${root}/*")
foreach(want "usr/bin/r20" "lib.*/libR88506_SE18733\\.so\\.0$" "lib.*/libR88506_SE18733\\.so$"
        "usr/share/man/man1/r20\\.1\\.gz" "usr/share/r20/sql/postgresql\\.sql" "usr/share/r20/sql/schema\\.sql")
  set(found ${installed})
  list(FILTER found INCLUDE REGEX "${want}")
  if(NOT found)
    message(FATAL_ERROR "not installed: ${want}")
  endif()
endforeach()
file(GLOB module "${root}/usr/lib*/libR88506_SE18733.so.0" "${root}/usr/lib/*/libR88506_SE18733.so.0")
execute_process(COMMAND readelf -d ${module} OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "Library soname: \\[libR88506_SE18733\\.so\\.0\\]")
  message(FATAL_ERROR "module without its SONAME:\n${dynamic}")
endif()

set(r20 "${root}/usr/bin/r20")
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{R20_CONFIG} "${DIR}/r20.conf")
unset(ENV{R20_MODULE})
file(MAKE_DIRECTORY "${DIR}/run")
file(CHMOD "${DIR}/run" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{XDG_RUNTIME_DIR} "${DIR}/run")
execute_process(COMMAND "${r20}" --version RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "módulo [0-9.]+ \\(${root}/usr/lib[^)]*libR88506_SE18733\\.so\\.0\\)")
  message(FATAL_ERROR "installed r20 --version: ${rc} ${out} ${err}")
endif()
execute_process(COMMAND "${r20}" create-db --fixture "${DIR}/fixture.db" RESULT_VARIABLE rc OUTPUT_QUIET
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installed r20 create-db: ${rc} ${err}")
endif()
execute_process(COMMAND "${r20}" pdf --sem-data-producao --output "${DIR}/r20.pdf" RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "${DIR}/r20.pdf")
  message(FATAL_ERROR "installed r20 pdf: ${rc} ${out} ${err}")
endif()
file(READ "${DIR}/r20.pdf" head LIMIT 5)
if(NOT head MATCHES "^%PDF-")
  message(FATAL_ERROR "installed r20 pdf wrote no PDF")
endif()
file(REMOVE_RECURSE "${DIR}")
