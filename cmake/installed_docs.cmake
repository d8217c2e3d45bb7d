# The documentation as installed, in share/doc/shapegen: run by the build as
#   cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -DGZIP=... -P installed_docs.cmake
#
# OUTPUT_DIR gets the README and the user's pages of docs/ (not the
# developers' pages, development.md and windows.md: the Windows build is
# not in this package), the pictures they show, and the example
# controller in examples/, where Debian keeps examples. Every page is
# compressed with gzip -9n, as Debian asks of plain-text documentation, and a
# link to a page names the compressed file. A link to anything that is not
# installed (a developers' page, a source file) keeps its text and loses the
# link.

cmake_minimum_required(VERSION 3.25)

set(pages README.md)
file(GLOB doc_pages RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/docs/*.md)
list(REMOVE_ITEM doc_pages docs/development.md docs/windows.md)
list(APPEND pages ${doc_pages})
file(GLOB pictures RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/docs/*.png ${SOURCE_DIR}/docs/*.svg)
set(others ${pictures} examples/controller.py)

file(REMOVE_RECURSE ${OUTPUT_DIR})
foreach(file IN LISTS others)
  get_filename_component(directory ${OUTPUT_DIR}/${file} DIRECTORY)
  file(COPY ${SOURCE_DIR}/${file} DESTINATION ${directory}
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()

function(regex_escape text out)
  string(REGEX REPLACE "([][.*+?^$(){}|\\\\])" "\\\\\\1" escaped "${text}")
  set(${out} "${escaped}" PARENT_SCOPE)
endfunction()

foreach(page IN LISTS pages)
  file(READ ${SOURCE_DIR}/${page} text)
  get_filename_component(page_directory ${SOURCE_DIR}/${page} DIRECTORY)
  # Every link target: ](TARGET) in [text](TARGET) and ![text](TARGET). (A
  # bracket in a list's item would split the list elsewhere: the targets are
  # found in a copy of the text with "](" marked otherwise.)
  string(REPLACE "](" "<link>" marked "${text}")
  string(REGEX MATCHALL "<link>[^) ]+\\)" links "${marked}")
  list(REMOVE_DUPLICATES links)
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^<link>(.*)\\)$" "\\1" target "${link}")
    set(link "](${target})")
    if(target MATCHES "^[a-z]+:" OR target MATCHES "^#")
      continue()  # another site, or a place in this page
    endif()
    string(REGEX REPLACE "#.*$" "" target_path "${target}")
    string(REGEX MATCH "#.*$" fragment "${target}")
    get_filename_component(resolved ${page_directory}/${target_path} ABSOLUTE)
    file(RELATIVE_PATH installed ${SOURCE_DIR} ${resolved})
    if(installed IN_LIST pages)
      string(REPLACE "${link}" "](${target_path}.gz${fragment})" text "${text}")
    elseif(NOT installed IN_LIST others)
      regex_escape("${target}" escaped_target)
      string(REGEX REPLACE "\\[([^]]*)\\]\\(${escaped_target}\\)" "\\1" text "${text}")
    endif()
  endforeach()
  get_filename_component(directory ${OUTPUT_DIR}/${page} DIRECTORY)
  file(MAKE_DIRECTORY ${directory})
  file(WRITE ${OUTPUT_DIR}/${page} "${text}")
  execute_process(COMMAND ${GZIP} -9nf ${OUTPUT_DIR}/${page} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${OUTPUT_DIR}/${page} failed")
  endif()
endforeach()
