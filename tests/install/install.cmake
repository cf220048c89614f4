# `cmake --install` into a temporary root (DESTDIR), then the installed r20 on its
# own: it must load the installed module (never the build tree's) and run the
# headless report there.
# Arguments: -DBUILD=<build dir> -DDIR=<work dir>
file(REMOVE_RECURSE "${DIR}")
set(ENV{QT_QPA_PLATFORM} offscreen)
set(root "${DIR}/root")
set(ENV{DESTDIR} "${root}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix /usr RESULT_VARIABLE rc OUTPUT_QUIET
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install: ${rc} ${err}")
endif()
unset(ENV{DESTDIR})

# What a plant gets: the versioned library and its links, the program, the manual, the SQL, the
# plant's guide, the copyright and the changelog.
file(GLOB_RECURSE installed RELATIVE "${root}" "${root}/*")
foreach(want "usr/bin/r20" "lib.*/libR88506_SE18733\\.so\\.0$" "lib.*/libR88506_SE18733\\.so$"
        "usr/share/man/man1/r20\\.1\\.gz" "usr/share/r20/sql/install-support\\.sql" "usr/share/doc/r20/guia\\.md"
        "usr/share/doc/r20/copyright" "usr/share/doc/r20/changelog\\.gz")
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
set(ENV{R20_CONFIG} "${DIR}/r20.conf")
unset(ENV{R20_MODULE})
file(MAKE_DIRECTORY "${DIR}/run")
file(CHMOD "${DIR}/run" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{XDG_RUNTIME_DIR} "${DIR}/run")
execute_process(COMMAND "${r20}" --version RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^r20 ([0-9.]+\\+[0-9]+\\.g[0-9a-f]+) \\(commit [0-9a-f]+, [0-9-]+\\)\n")
  message(FATAL_ERROR "installed r20 --version: ${rc} ${out} ${err}")
endif()
set(version "${CMAKE_MATCH_1}")
string(REPLACE "+" "\\+" version_re "${version}")
if(NOT out MATCHES "módulo ${version_re} \\(${root}/usr/lib[^)]*libR88506_SE18733\\.so\\.0\\)")
  message(FATAL_ERROR "installed r20 --version: ${rc} ${out} ${err}")
endif()
execute_process(COMMAND gzip -dc "${root}/usr/share/doc/r20/changelog.gz" OUTPUT_VARIABLE changelog)
if(NOT changelog MATCHES "^r20 \\(${version_re}\\) ")
  message(FATAL_ERROR "changelog not of this build (${version}):\n${changelog}")
endif()

# The SQL shipped is what install-support runs, byte for byte.
execute_process(COMMAND "${root}/usr/bin/r20" install-support --dry-run RESULT_VARIABLE rc OUTPUT_VARIABLE runs
                ERROR_VARIABLE err)
file(READ "${root}/usr/share/r20/sql/install-support.sql" shipped)
if(NOT rc EQUAL 0 OR NOT runs STREQUAL shipped OR NOT shipped MATCHES "CREATE OR REPLACE FUNCTION korva\\.inicia_sessao")
  message(FATAL_ERROR "shipped install-support.sql differs from what install-support runs: ${rc} ${err}")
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
