# What `cmake --install` puts where (GNUInstallDirs): the programs, the manual
# pages, the bash completions and the documentation.

install(TARGETS shapegen shapegen-screen shapegen-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET shapegen-record)
  install(TARGETS shapegen-record RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Manual pages: every man/NAME.SECTION.scd, turned into roff by scdoc and
# compressed, goes to share/man/manSECTION/NAME.SECTION.gz.
option(SHAPEGEN_MANPAGES "Build and install the manual pages (needs scdoc)" ON)
if(SHAPEGEN_MANPAGES)
  find_program(SCDOC_PROGRAM scdoc)
  find_program(GZIP_PROGRAM gzip)
  if(NOT SCDOC_PROGRAM OR NOT GZIP_PROGRAM)
    message(FATAL_ERROR "The manual pages need scdoc and gzip (Debian packages scdoc, gzip); "
                        "install them or configure with -DSHAPEGEN_MANPAGES=OFF")
  endif()
  # Each page's footer names the version and the date of its release
  # (cmake/manpage_footer.cmake); and @DOCDIR@ in a page is the
  # documentation's installed directory.
  include(${CMAKE_SOURCE_DIR}/cmake/manpage_footer.cmake)
  set(manpage_docdir "s|@DOCDIR@|\\\\%${CMAKE_INSTALL_FULL_DOCDIR}|g")  # \% not hyphenated
  file(GLOB manpage_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.scd)
  set(manpages "")
  foreach(source IN LISTS manpage_sources)
    get_filename_component(page ${source} NAME_WLE)  # shapegen.1
    string(REGEX MATCH "[0-9]$" section ${page})
    if(NOT section)
      message(FATAL_ERROR "${source}: a manual page source is named NAME.SECTION.scd")
    endif()
    set(output ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(
      OUTPUT ${output}
      COMMAND sh -c "\"$0\" < \"$1\" | sed -e \"$4\" -e \"$5\" | \"$2\" -9n > \"$3\""
              ${SCDOC_PROGRAM} ${source} ${GZIP_PROGRAM} ${output} ${manpage_footer}
              ${manpage_docdir}
      DEPENDS ${source} ${CMAKE_SOURCE_DIR}/packaging/changelog
      COMMENT "Manual page ${page}"
      VERBATIM)
    list(APPEND manpages ${output})
    install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${manpages})
endif()

# Bash completions: every file in completions/, named after its command.
file(GLOB completion_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/completions/*)
install(FILES ${completion_files}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Documentation, in share/doc/shapegen, laid out as in the source tree: the
# README and the user's pages, compressed, with their links made to hold
# there, and the example controller in examples/ (cmake/installed_docs.cmake).
find_program(GZIP_PROGRAM gzip REQUIRED)
file(GLOB installed_doc_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*)
set(installed_docs ${CMAKE_BINARY_DIR}/doc)
add_custom_command(
  OUTPUT ${installed_docs}.stamp
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT_DIR=${installed_docs}
          -DGZIP=${GZIP_PROGRAM} -P ${CMAKE_SOURCE_DIR}/cmake/installed_docs.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${installed_docs}.stamp
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/installed_docs.cmake ${CMAKE_SOURCE_DIR}/README.md
          ${installed_doc_sources} ${CMAKE_SOURCE_DIR}/examples/controller.py
  COMMENT "The installed documentation"
  VERBATIM)
add_custom_target(installed_docs ALL DEPENDS ${installed_docs}.stamp)
install(DIRECTORY ${installed_docs}/ DESTINATION ${CMAKE_INSTALL_DOCDIR}
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
