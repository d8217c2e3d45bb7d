# The Windows zip (make package-windows, scripts/build-windows-package):
# build-windows/shapegen-VERSION-windows-x64.zip, made by CPack from what
# this file installs, all of it in one folder shapegen-VERSION-windows-x64/:
#   the programs that the Windows build makes, stripped;
#   README.txt, the guide and reference for Windows users
#   (packaging/windows/README.txt.in), and LICENSE.txt and CHANGELOG.txt, the
#   source tree's files, all with CR LF line ends.
# Everything is in the folder's top level, so the programs run from the
# unpacked folder, or from anywhere with it on the Path.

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

set(windows_package_dir ${CMAKE_BINARY_DIR}/windows-package)
set(windows_package_files "")

# The zip's README is the Windows guide and reference of its own (the source
# tree's README.md is the Linux developer's), with the version put in.
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/README.txt.in
               ${windows_package_dir}/README-lf.txt @ONLY)

# A text file for Windows: every line ended by CR LF.
foreach(pair "${windows_package_dir}/README-lf.txt;README.txt"
             "${CMAKE_SOURCE_DIR}/LICENSE;LICENSE.txt"
             "${CMAKE_SOURCE_DIR}/CHANGELOG.md;CHANGELOG.txt")
  list(GET pair 0 source)
  list(GET pair 1 name)
  set(output ${windows_package_dir}/${name})
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c "mkdir -p \"$(dirname \"$1\")\" && sed -e 's/$/\\r/' < \"$0\" > \"$1\""
            ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND windows_package_files ${output})
  install(FILES ${output} DESTINATION .)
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
