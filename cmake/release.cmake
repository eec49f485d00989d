# The release date, ARBO_RELEASE_DATE, which the man page's title line
# shows: for a release (version.cmake), the date of its entry in
# CHANGELOG.md, whose heading reads "## 0.3.0 - 2026-12-15"; a release
# without an entry stops the configure step, so that none goes out without
# one. For unreleased work, the date of the commit built (or, without git,
# the date of the last release's entry).

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
string(REPLACE "." "\\." version_pattern ${PROJECT_VERSION})
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md release_heading
     REGEX "^## ${version_pattern} - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
if(release_heading MATCHES "([0-9-]+)$")
  set(changelog_date ${CMAKE_MATCH_1})
elseif(ARBO_RELEASED)
  message(FATAL_ERROR "CHANGELOG.md has no entry \"## ${PROJECT_VERSION} - YYYY-MM-DD\"")
else()
  set(changelog_date "")
endif()
if(ARBO_RELEASED OR ARBO_COMMIT_DATE STREQUAL "")
  set(ARBO_RELEASE_DATE ${changelog_date})
else()
  set(ARBO_RELEASE_DATE ${ARBO_COMMIT_DATE})
endif()
