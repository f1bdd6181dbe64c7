# What `cmake --install` and the packages put where, and the packages
# themselves (CPack):
#
#   Linux: bin/rowjitter, the manual page compressed, the licence as
#          share/doc/rowjitter/copyright and the bash completion
#   Windows: rowjitter.exe, with LICENSE, a README.txt of its own and the
#          manual as text (rowjitter.txt) beside it
#   the static archive: the Linux files, and a README that tells how to
#          install them and read the manual
#
# The packages, each made in a build of its own (see doc/building.md):
#   cpack -G DEB   rowjitter_VERSION_ARCH.deb
#   cpack -G ZIP   rowjitter-VERSION-win64.zip, from the Windows build
#   cpack -G TGZ   rowjitter-VERSION-linux-PROCESSOR-static.tar.gz, from a
#                  build with -DROWJITTER_STATIC=ON
set(manual ${PROJECT_SOURCE_DIR}/doc/rowjitter.1)

if(WIN32)
  install(TARGETS rowjitter RUNTIME DESTINATION .)
  install(FILES LICENSE DESTINATION .)
  # With CRLF line endings, as the manual's text has them, for any Notepad.
  file(READ ${PROJECT_SOURCE_DIR}/packaging/README-windows.txt readme_text)
  string(REPLACE "\n" "\r\n" readme_text "${readme_text}")
  file(WRITE ${PROJECT_BINARY_DIR}/README.txt "${readme_text}")
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
  # Windows has no man; the manual goes beside the program as plain text.
  find_program(GROFF groff)
  if(GROFF)
    set(manual_text ${PROJECT_BINARY_DIR}/rowjitter.txt)
    add_custom_command(OUTPUT ${manual_text}
      COMMAND ${CMAKE_COMMAND} -DGROFF=${GROFF} -DMANUAL=${manual} -DOUTPUT=${manual_text}
        -P ${PROJECT_SOURCE_DIR}/cmake/manual-text.cmake
      DEPENDS ${manual} ${PROJECT_SOURCE_DIR}/cmake/manual-text.cmake
      COMMENT "Rendering the manual as text")
    add_custom_target(manual_text ALL DEPENDS ${manual_text})
    add_dependencies(rowjitter manual_text)
    install(FILES ${manual_text} DESTINATION .)
  else()
    message(STATUS "groff is missing: the manual is left out of the Windows install "
      "(Debian: apt-get install --no-install-recommends groff-base)")
  endif()
else()
  install(TARGETS rowjitter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The manual page and the change log are installed compressed, without a
  # time stamp in the file, as Debian has them.
  configure_file(packaging/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
  find_program(GZIP gzip)
  if(GZIP)
    set(manual_gz ${PROJECT_BINARY_DIR}/rowjitter.1.gz)
    set(changelog_gz ${PROJECT_BINARY_DIR}/changelog.gz)
    add_custom_command(OUTPUT ${manual_gz} ${changelog_gz}
      COMMAND ${GZIP} -9nc ${manual} > ${manual_gz}
      COMMAND ${GZIP} -9nc ${PROJECT_BINARY_DIR}/changelog > ${changelog_gz}
      DEPENDS ${manual} ${PROJECT_BINARY_DIR}/changelog
      COMMENT "Compressing the manual page and the change log")
    add_custom_target(compressed_docs ALL DEPENDS ${manual_gz} ${changelog_gz})
    # The program's own build makes all that its install takes.
    add_dependencies(rowjitter compressed_docs)
    install(FILES ${manual_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  else()
    install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_BINARY_DIR}/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
  if(ROWJITTER_STATIC)
    install(FILES packaging/README-static.txt DESTINATION . RENAME README)
  endif()
  install(FILES completion/rowjitter.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME rowjitter)
endif()

set(CPACK_PACKAGE_NAME rowjitter)
set(CPACK_PACKAGE_VENDOR "the rowjitter authors")
set(CPACK_PACKAGE_CONTACT "the rowjitter authors <rowjitter@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "move each row of a pixmap sideways by a random offset")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build" "/\\\\.git/")
string(TOLOWER ${CMAKE_SYSTEM_PROCESSOR} processor)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME rowjitter-${PROJECT_VERSION}-win64)
elseif(ROWJITTER_STATIC)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME rowjitter-${PROJECT_VERSION}-linux-${processor}-static)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "rowjitter reads an image of the portable pixmap family (PBM, PGM, PPM or\n"
    "PAM), moves every row left or right by a random offset of its own within a\n"
    "given spread, repeats each row's edge pixel into the end that the move\n"
    "uncovers, and writes the result as a PPM image. It streams, so it works on\n"
    "images of any size and on every frame of a video in a pipeline.")
endif()
include(CPack)
