# The Windows zip (make package-windows, scripts/build-windows-package):
# build-windows/shapegen-VERSION-windows-x64.zip, made by CPack from what
# this file installs, all of it in one folder shapegen-VERSION-windows-x64/:
#   the programs that the Windows build makes, stripped;
#   README.txt, LICENSE.txt and CHANGELOG.txt, the source tree's files with
#   CR LF line ends;
#   man/NAME.SECTION.txt, the manual page of each program in the zip and the
#   pages of the other sections, rendered by groff as plain text (no
#   overstrike for bold or underline), CR LF as well.
# Everything is in the folder's top level or man/, so the programs run from
# the unpacked folder, or from anywhere with it on the PATH.

# The programs of the Windows package, each the target of that name: one
# joins the zip when the Windows build has its target.
set(windows_package_programs shapegen shapegen-screen shapegen-render shapegen-record)

set(windows_packaged "")
foreach(program IN LISTS windows_package_programs)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION .)
    list(APPEND windows_packaged ${program})
  endif()
endforeach()

find_program(SCDOC_PROGRAM scdoc)
find_program(GROFF_PROGRAM groff)
if(NOT SCDOC_PROGRAM OR NOT GROFF_PROGRAM)
  message(FATAL_ERROR "The Windows package's manual pages need scdoc and groff "
                      "(Debian packages scdoc, groff-base): scripts/install-deps --windows")
endif()

set(windows_package_dir ${CMAKE_BINARY_DIR}/windows-package)
set(windows_package_files "")

# A text file for Windows: every line ended by CR LF.
foreach(pair "README.md;README.txt" "LICENSE;LICENSE.txt" "CHANGELOG.md;CHANGELOG.txt")
  list(GET pair 0 source)
  list(GET pair 1 name)
  set(output ${windows_package_dir}/${name})
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c "mkdir -p \"$(dirname \"$1\")\" && sed -e 's/$/\\r/' < \"$0\" > \"$1\""
            ${CMAKE_SOURCE_DIR}/${source} ${output}
    DEPENDS ${CMAKE_SOURCE_DIR}/${source}
    VERBATIM)
  list(APPEND windows_package_files ${output})
  install(FILES ${output} DESTINATION .)
endforeach()

# The manual pages: scdoc's roff, with the footer of the Debian package's
# pages, set by groff for an 80-column console without hyphenation; a page's
# reference to the installed documentation, @DOCDIR@/docs/PAGE.md.gz (a dot
# is ".\&" in scdoc's roff), names the page in the sources, unbroken (\%).
include(${CMAKE_SOURCE_DIR}/cmake/manpage_footer.cmake)
set(windows_manpage_docdir "s|@DOCDIR@/\\([^ ]*\\)\\.\\\\&gz|\\\\%\\1 in SHAPEGEN's sources|g")
file(GLOB windows_manpage_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.scd)
foreach(source IN LISTS windows_manpage_sources)
  get_filename_component(page ${source} NAME_WLE)  # shapegen.1
  get_filename_component(name ${page} NAME_WLE)  # shapegen
  if(page MATCHES "\\.1$" AND NOT name IN_LIST windows_packaged)
    continue()  # the page of a program that the Windows build does not make yet
  endif()
  set(output ${windows_package_dir}/man/${page}.txt)
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c "mkdir -p \"$(dirname \"$3\")\" && \"$0\" < \"$1\" | sed -e \"$4\" -e \"$5\" | \"$2\" -man -Tascii -P-bou -rHY=0 -Wall | sed -e 's/$/\\r/' > \"$3\""
            ${SCDOC_PROGRAM} ${source} ${GROFF_PROGRAM} ${output} ${manpage_footer}
            ${windows_manpage_docdir}
    DEPENDS ${source} ${CMAKE_SOURCE_DIR}/packaging/changelog
    COMMENT "Manual page ${page} as text"
    VERBATIM)
  list(APPEND windows_package_files ${output})
  install(FILES ${output} DESTINATION man)
endforeach()
add_custom_target(windows_package_files ALL DEPENDS ${windows_package_files})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME shapegen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME shapegen-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
