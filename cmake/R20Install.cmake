# What `cmake --install` puts in place and the Debian package made from it
# (`cpack -G DEB` in the build folder).
install(TARGETS R88506_SE18733 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS r20 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# What install-support runs, for the plant's database administrator to read or run by hand: written
# by the program itself (install-support --dry-run), so the file and the command never differ.
set(_r20_support_sql ${CMAKE_BINARY_DIR}/install-support.sql)
add_custom_command(OUTPUT ${_r20_support_sql}
                   COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen R20_CONFIG=/nonexistent ASAN_OPTIONS=detect_leaks=0
                           $<TARGET_FILE:r20> install-support --dry-run > ${_r20_support_sql}
                   DEPENDS r20 R88506_SE18733 VERBATIM)
add_custom_target(r20_support_sql ALL DEPENDS ${_r20_support_sql})
install(FILES ${_r20_support_sql} DESTINATION ${CMAKE_INSTALL_DATADIR}/r20/sql)

# Manual pages are kept compressed (Debian policy); -n leaves no time stamp, so builds are equal.
set(_r20_man ${CMAKE_BINARY_DIR}/r20.1.gz)
add_custom_command(OUTPUT ${_r20_man} COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/docs/r20.1 > ${_r20_man}
                   DEPENDS ${CMAKE_SOURCE_DIR}/docs/r20.1 VERBATIM)
add_custom_target(r20_man ALL DEPENDS ${_r20_man})
install(FILES ${_r20_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The plant's guide, the copyright and the changelog of this build (written from git at every build).
install(FILES docs/guia.md docs/copyright ${R20_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/r20)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/r20)

set(CPACK_PACKAGE_NAME r20)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The version of the build packed, read when cpack runs (cmake/R20CPackVersion.cmake).
set(CPACK_R20_VERSION_FILE ${R20_VERSION_FILE})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/R20CPackVersion.cmake)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "R20 - Rastreabilidade - Sintese de Produção (Desossa)")
set(CPACK_PACKAGE_CONTACT "R20 <r20@localhost>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The shared libraries' packages come from dpkg-shlibdeps; what they cannot see is named here:
# the fonts the layout is measured with, the windows' bold face, and Qt's own texts in Portuguese.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, fonts-wine, fonts-dejavu-extra")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "odbc-postgresql, postgresql-client, cups-client")
include(CPack)
