# Fails when one of FILES includes anything but a standard C++
# header or one of the project's own headers ("platform/...", "figures/...",
# "driver/..."). Run by the build before the driver and figures compile.
set(standard_headers
  algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv
  chrono cinttypes climits cmath compare concepts condition_variable cstddef
  cstdint cstdio
  cstdlib cstring ctime cwchar deque exception expected format functional
  initializer_list iomanip ios iosfwd iostream istream iterator limits list
  map memory mutex new numbers numeric optional ostream queue random ranges
  ratio set source_location span sstream stdexcept string string_view
  system_error thread tuple type_traits unordered_map unordered_set utility
  variant vector version)

set(failures "")
string(REPLACE "|" ";" FILES "${FILES}")
foreach(source IN LISTS FILES)
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
        list(FIND standard_headers "${CMAKE_MATCH_1}" found)
        if(found EQUAL -1)
          list(APPEND failures "${source}: <${CMAKE_MATCH_1}>")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        if(CMAKE_MATCH_1 STREQUAL "shapegen_version.h")
          # the generated version header
        elseif(NOT CMAKE_MATCH_1 MATCHES "^(platform|figures|driver)/[a-z_]+\\.h$")
          list(APPEND failures "${source}: \"${CMAKE_MATCH_1}\"")
        elseif(CMAKE_MATCH_1 MATCHES "^platform/" AND NOT EXISTS ${ROOT}/${CMAKE_MATCH_1})
          list(APPEND failures "${source}: \"${CMAKE_MATCH_1}\" is not a platform header")
        endif()
      else()
        list(APPEND failures "${source}: ${line}")
      endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " report)
  message(FATAL_ERROR "driver/, figures/ and platform/ may include only standard C++ headers "
                      "and the project's own headers outside platform/host/:\n  ${report}")
endif()
file(TOUCH ${STAMP})
