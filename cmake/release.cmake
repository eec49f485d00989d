# The release date: the date of this version's entry in CHANGELOG.md, whose
# heading reads "## 0.3.0 - 2026-12-15". The man page's title line and the
# Debian changelog show it. A version without an entry stops the configure
# step, so that no release goes out without one.

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
string(REPLACE "." "\\." version_pattern ${PROJECT_VERSION})
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md release_heading
     REGEX "^## ${version_pattern} - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
if(NOT release_heading MATCHES "([0-9-]+)$")
  message(FATAL_ERROR "CHANGELOG.md has no entry \"## ${PROJECT_VERSION} - YYYY-MM-DD\"")
endif()
set(ARBO_RELEASE_DATE ${CMAKE_MATCH_1})
