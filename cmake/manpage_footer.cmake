# The footer of every manual page, for the Debian package's pages
# (cmake/install.cmake) and the Windows zip's (cmake/windows_package.cmake):
# sets manpage_footer, a sed command that gives the .TH line the version and
# the date of its release (the top entry of packaging/changelog), not the day
# it was built.

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                       ${CMAKE_SOURCE_DIR}/packaging/changelog)
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog release_line REGEX "^ -- " LIMIT_COUNT 1)
if(NOT release_line MATCHES "  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: no date in the top entry's trailer line")
endif()
set(release_year ${CMAKE_MATCH_3})
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(month_numbers 01 02 03 04 05 06 07 08 09 10 11 12)
list(FIND month_names ${CMAKE_MATCH_2} month_index)
list(GET month_numbers ${month_index} release_month)
set(release_day ${CMAKE_MATCH_1})
string(LENGTH "${release_day}" length)
if(length EQUAL 1)
  set(release_day 0${release_day})
endif()
set(manpage_footer
    "/^\\.TH /s/^\\(\\.TH \"[^\"]*\" \"[^\"]*\"\\) .*$/\\1 \"${release_year}-${release_month}-${release_day}\" \"shapegen ${PROJECT_VERSION}\"/")
