# The Debian package, made with "cpack -G DEB" from a release build configured
# with -DARBO_DEBIAN=ON (scripts/package does both). It installs under /usr;
# its Depends come from dpkg-shlibdeps, which reads the libraries the binary
# links against.

set(CPACK_PACKAGE_NAME arbo)
set(CPACK_PACKAGE_VENDOR "the arbo authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multitree-based personal task manager")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "arbo keeps tasks for the command line: break them into subtasks, plan them\n"
       "for days, check them off and look at them as trees. A task can stand under\n"
       "a larger task and under a day at the same time. All data lives in one\n"
       "SQLite file.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# The version with the suffix of unreleased work (version.cmake), and the
# file name it gives, which scripts/package reads from the build folder's
# file package-file: a package of older work left beside it is no matter.
set(CPACK_PACKAGE_VERSION ${ARBO_VERSION})
if(ARBO_DEBIAN)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${arch})
  set(CPACK_DEBIAN_FILE_NAME ${CPACK_PACKAGE_NAME}_${ARBO_VERSION}_${arch}.deb)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/package-file CONTENT "${CPACK_DEBIAN_FILE_NAME}\n")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ARBO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
