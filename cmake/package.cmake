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

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ARBO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
