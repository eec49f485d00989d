# Writes the Debian changelog of the package from CHANGELOG.md:
#
#   cmake -DCHANGELOG=CHANGELOG.md -DOUTPUT=changelog -DPACKAGE=arbo
#         "-DMAINTAINER=Name <address>" [-DUNRELEASED_VERSION=0.3.0+git...
#         -DUNRELEASED_DATE=YYYY-MM-DD] -P debian_changelog.cmake
#
# Every entry "## VERSION - YYYY-MM-DD" becomes an entry of the Debian
# format, newest first as in CHANGELOG.md; its list items become "  * " items
# and its other lines are indented by two spaces. The entry "## Unreleased"
# (changes not released yet) becomes the entry of UNRELEASED_VERSION, dated
# UNRELEASED_DATE, when a build of unreleased work gives them, so that the
# package's changelog names the version it installs; otherwise it is left
# out, as are other headings without a date and the text before the first
# heading. The time of day is not recorded, so every entry is dated at
# midnight UTC.

foreach(var CHANGELOG OUTPUT PACKAGE MAINTAINER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "debian_changelog.cmake: ${var} is not set")
  endif()
endforeach()

# "Tue, 15 Dec 2026 00:00:00 +0000" for "2026-12-15".
function(rfc2822_date iso out)
  string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ ${iso})
  math(EXPR y ${CMAKE_MATCH_1})
  math(EXPR m ${CMAKE_MATCH_2})
  math(EXPR d ${CMAKE_MATCH_3})
  # The day of the week (Sakamoto's method), 0 for Sunday.
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR i "${m} - 1")
  list(GET offsets ${i} offset)
  set(yy ${y})
  if(m LESS 3)
    math(EXPR yy "${y} - 1")
  endif()
  math(EXPR w "(${yy} + ${yy} / 4 - ${yy} / 100 + ${yy} / 400 + ${offset} + ${d}) % 7")
  set(days Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET days ${w} day)
  list(GET months ${i} month)
  if(d LESS 10)
    set(d "0${d}")
  endif()
  set(${out} "${day}, ${d} ${month} ${y} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

set(text "")
set(version "")
set(body "")
# Ends the entry being read, if any, dropping its blank lines at both ends.
macro(end_entry)
  if(version)
    string(REGEX REPLACE "^\n+" "" body "${body}")
    string(REGEX REPLACE "\n+$" "" body "${body}")
    rfc2822_date(${date} stamp)
    string(APPEND text "${PACKAGE} (${version}) unstable; urgency=medium\n\n${body}\n\n"
           " -- ${MAINTAINER}  ${stamp}\n\n")
  endif()
  set(version "")
  set(body "")
endmacro()

file(STRINGS ${CHANGELOG} lines)
set(in_entry OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^## ")
    end_entry()
    set(in_entry OFF)
    if(line MATCHES "^## ([^ ]+) - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
      set(version ${CMAKE_MATCH_1})
      set(date ${CMAKE_MATCH_2})
      set(in_entry ON)
    elseif(line STREQUAL "## Unreleased" AND UNRELEASED_VERSION AND UNRELEASED_DATE)
      set(version ${UNRELEASED_VERSION})
      set(date ${UNRELEASED_DATE})
      set(in_entry ON)
    endif()
  elseif(in_entry)
    if(line STREQUAL "")
      string(APPEND body "\n")
    elseif(line MATCHES "^- (.*)")
      string(APPEND body "  * ${CMAKE_MATCH_1}\n")
    else()
      string(APPEND body "  ${line}\n")
    endif()
  endif()
endforeach()
end_entry()

string(REGEX REPLACE "\n\n$" "\n" text "${text}")
if(text STREQUAL "")
  message(FATAL_ERROR "${CHANGELOG} has no entry \"## VERSION - YYYY-MM-DD\"")
endif()
file(WRITE ${OUTPUT} "${text}")
