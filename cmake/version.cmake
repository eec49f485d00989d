# The version of this build, ARBO_VERSION, which --version, the man page and
# the package show:
#
# - a release, the build of the commit tagged "v" and the project version
#   (v0.3.0): the project version alone, 0.3.0;
# - any other build of a git checkout: the project version, "+git", the
#   commit's date (UTC, YYYYMMDD), "." and the first 7 digits of its hash:
#   0.3.0+git20261216.271080b, which dpkg sorts after the release 0.3.0 and
#   before the next one. The date and hash are the commit's, not the
#   build's, so that two builds of one commit are the same;
# - outside a git checkout, or without git: the project version and
#   "+unknown", since nothing tells which work it holds.
#
# A fresh clone without tags, or with a shallow history, still has the
# commit's hash and date: it builds as unreleased work. Giving
# -DARBO_VERSION_SUFFIX= (empty, for a release) or -DARBO_VERSION_SUFFIX=+...
# replaces all of this, for a build from a source archive.
#
# Sets ARBO_VERSION, ARBO_RELEASED (ON for a release) and ARBO_COMMIT_DATE
# (the commit's date as YYYY-MM-DD; empty without git), and writes the
# version to the file arbo-version of the build folder. A new commit on the
# checked-out branch makes the next build configure again, so the version
# follows the commit; a tag made later is seen at the next configure
# (scripts/package always configures).

set(ARBO_COMMIT_DATE "")

find_package(Git QUIET)
set(git_ok OFF)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE commit ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  # A folder inside another checkout is not this project's.
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  RESULT_VARIABLE rc_top OUTPUT_VARIABLE top ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc EQUAL 0 AND rc_top EQUAL 0)
    file(REAL_PATH ${top} top)
    file(REAL_PATH ${PROJECT_SOURCE_DIR} src)
    if(top STREQUAL src)
      set(git_ok ON)
    endif()
  endif()
endif()

if(git_ok)
  string(SUBSTRING ${commit} 0 7 short)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0
                          ${GIT_EXECUTABLE} log -1 --format=%cd --date=format-local:%Y-%m-%d
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE ARBO_COMMIT_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${GIT_EXECUTABLE} tag --points-at HEAD
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE tags OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REPLACE "\n" ";" tags "${tags}")
  string(REPLACE "-" "" day ${ARBO_COMMIT_DATE})
  set(computed_suffix "+git${day}.${short}")
  if("v${PROJECT_VERSION}" IN_LIST tags)
    set(computed_suffix "")
  endif()
  # Configure again when the checked-out commit changes.
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-common-dir
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE common_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  foreach(f ${git_dir}/HEAD ${common_dir}/packed-refs ${common_dir}/${branch})
    if(EXISTS ${f} AND NOT IS_DIRECTORY ${f})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
    endif()
  endforeach()
else()
  set(computed_suffix "+unknown")
endif()

# -DARBO_VERSION_SUFFIX= (empty) is a release too.
if(DEFINED ARBO_VERSION_SUFFIX)
  set(suffix "${ARBO_VERSION_SUFFIX}")
else()
  set(suffix "${computed_suffix}")
endif()
set(ARBO_VERSION "${PROJECT_VERSION}${suffix}")
if(suffix STREQUAL "")
  set(ARBO_RELEASED ON)
else()
  set(ARBO_RELEASED OFF)
endif()
message(STATUS "arbo version ${ARBO_VERSION}")
# The version in a file of the build folder, rewritten only when it changes:
# for the rules whose output holds it, and for scripts/package.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/arbo-version CONTENT "${ARBO_VERSION}\n")
