# What `cmake --install` puts where (GNUInstallDirs), the man pages made from docs/man at build
# time, and the Debian package that tools/package.sh builds from the same installation.
include(GNUInstallDirs)
# Two packages: zelmor, what a board's production install needs, and zelmor-demo, the demo
# board generator and the stand-in Txt2Msg it places, which no real board should have.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME zelmor)

# The stand-in Txt2Msg is no program for PATH: a board's zelmor would post its notices to it.
# It goes to the package's own folder, where zelmor-demo-board looks for it.
set(ZELMOR_STANDIN_DIR ${CMAKE_INSTALL_LIBEXECDIR}/zelmor)
file(RELATIVE_PATH ZELMOR_STANDIN_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${ZELMOR_STANDIN_DIR})

install(TARGETS zelmor zelmor-preview zelmor-journal zelmor-setup zelmor-event
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT zelmor)
if(TARGET zelmor-demo-board)
  install(TARGETS zelmor-demo-board RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT demo)
  install(TARGETS zelmor-txt2msg RUNTIME DESTINATION ${ZELMOR_STANDIN_DIR} COMPONENT demo)
  target_compile_definitions(zelmor-demo-board PRIVATE
    ZELMOR_STANDIN_FROM_BIN="${ZELMOR_STANDIN_FROM_BIN}")
endif()

# The sysop's pages and the examples.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB ZELMOR_DOC_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${ZELMOR_DOC_PAGES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES
  ${PROJECT_SOURCE_DIR}/docs/examples/zelmor.service
  ${PROJECT_SOURCE_DIR}/docs/examples/zelmor.timer
  ${PROJECT_SOURCE_DIR}/docs/examples/zelmor.logrotate
  ${PROJECT_SOURCE_DIR}/docs/examples/zelmor.crontab
  ${PROJECT_SOURCE_DIR}/docs/examples/zelmor-event-serve.service
  ${PROJECT_SOURCE_DIR}/docs/examples/zelmor-event-request.path
  ${PROJECT_SOURCE_DIR}/docs/examples/zelmor-event-request.service
  ${PROJECT_SOURCE_DIR}/docs/examples/zelmor-event-task.xml
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# ZELMOR.COM is a DOS program, the same on every host: data for the DOS side to copy.
if(TARGET zelmor-com)
  install(FILES ${CMAKE_BINARY_DIR}/ZELMOR.COM DESTINATION ${CMAKE_INSTALL_DATADIR}/zelmor)
endif()

# Man pages: docs/man/NAME.1.md through pandoc, compressed as Debian keeps them. Without pandoc
# there are none (tools/setup.sh installs it, and the package test misses them).
find_program(ZELMOR_PANDOC pandoc)
find_program(ZELMOR_GZIP gzip)
file(GLOB ZELMOR_MAN_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.md)
if(ZELMOR_PANDOC AND ZELMOR_GZIP)
  set(ZELMOR_MAN_PAGES)
  foreach(source IN LISTS ZELMOR_MAN_SOURCES)
    get_filename_component(page ${source} NAME_WLE)  # zelmor.1
    string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${page})
    set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${ZELMOR_PANDOC} --from=markdown-smart --standalone --to=man
              --variable=footer=zelmor\ ${PROJECT_VERSION} --variable=date=${ZELMOR_RELEASE_DATE}
              --output=${CMAKE_BINARY_DIR}/man/${page} ${source}
      COMMAND ${CMAKE_COMMAND} -DPAGE=${CMAKE_BINARY_DIR}/man/${page}
              -P ${PROJECT_SOURCE_DIR}/cmake/man_page_fix.cmake
      COMMAND ${ZELMOR_GZIP} -9nf ${CMAKE_BINARY_DIR}/man/${page}
      DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/man_page_fix.cmake
      COMMENT "Man page ${page}"
      VERBATIM)
    list(APPEND ZELMOR_MAN_PAGES ${out})
    # The demo board's page goes with the demo board.
    set(component zelmor)
    if(page STREQUAL "zelmor-demo-board.1")
      set(component demo)
    endif()
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
  endforeach()
  add_custom_target(zelmor_man_pages ALL DEPENDS ${ZELMOR_MAN_PAGES})
else()
  message(WARNING "pandoc or gzip not found: no man pages (tools/setup.sh installs pandoc)")
endif()

# The Debian package's own files: the copyright notice and the changelog.
set(ZELMOR_CHANGELOG ${CMAKE_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${ZELMOR_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/tools/debian/changelog
          ${CMAKE_BINARY_DIR}/debian/changelog
  COMMAND ${ZELMOR_GZIP} -9nf ${CMAKE_BINARY_DIR}/debian/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/debian/changelog
  VERBATIM)
add_custom_target(zelmor_debian_files ALL DEPENDS ${ZELMOR_CHANGELOG})
install(FILES ${PROJECT_SOURCE_DIR}/tools/debian/copyright ${ZELMOR_CHANGELOG}
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT zelmor)
install(FILES ${PROJECT_SOURCE_DIR}/tools/debian/copyright ${ZELMOR_CHANGELOG}
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zelmor-demo COMPONENT demo)

set(CPACK_PACKAGE_NAME zelmor)
set(CPACK_PACKAGE_VENDOR "The Zelmor developers")
set(CPACK_PACKAGE_CONTACT "Zelmor maintainers <zelmor@example.org>" CACHE STRING
  "The package's maintainer, as Debian writes it")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download-limit enforcer for PCBoard bulletin boards")
set(CPACK_PACKAGE_DESCRIPTION
  "Zelmor walks a PCBoard board's users file once and moves every user whose\n\
download count has reached a rule's limit to the rule's new security level,\n\
writing each changed record back in place. It reports every change in a\n\
bulletin and can send each moved user a notice through the board's Txt2Msg.\n\
It works on the files of a board in a DOS emulator or on a network share,\n\
beside the board's running nodes.\n\
.\n\
This package holds zelmor; zelmor-preview, which shows what a pass would do\n\
and changes nothing; zelmor-journal, which lists, shows and undoes passes;\n\
zelmor-setup, which writes the package's files for a board and checks a board\n\
before its first pass; zelmor-event, a logged pass for cron and systemd and the\n\
host side of PCBoard events' hand-off; and ZELMOR.COM, the DOS program through\n\
which an event batch file runs a pass and tests its exit code.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
if(WIN32)
  # A Windows build is packed as a zip of the same installation.
  set(CPACK_GENERATOR ZIP)
  include(CPack)
  return()
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL zelmor demo)
set(CPACK_DEBIAN_ZELMOR_PACKAGE_NAME zelmor)
set(CPACK_DEBIAN_DEMO_PACKAGE_NAME zelmor-demo)
set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS "zelmor (= ${PROJECT_VERSION})")
# CPack puts the summary before each package's description.
set(CPACK_DEBIAN_ZELMOR_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_DEMO_DESCRIPTION "This package holds the demo board for trying Zelmor.\n\
zelmor-demo-board writes a small complete PCBoard board with made-up users\n\
and the package's files, to try zelmor, zelmor-preview and zelmor-journal on,\n\
and places on it a stand-in Txt2Msg that logs each notice instead of posting\n\
it. It is for trying the programs: a real board's install needs only zelmor.")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
