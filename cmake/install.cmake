# What "cmake --install" puts where, relative to the prefix (GNU layout):
#   bin/arbo                                       the program
#   share/man/man1/arbo.1                          the man page (arbo.1.gz
#                                                  with ARBO_DEBIAN)
#   share/bash-completion/completions/arbo         bash completion
#   share/zsh/site-functions/_arbo                 zsh completion
#   share/fish/vendor_completions.d/arbo.fish      fish completion
#   share/doc/arbo/README.md, LICENSE, CHANGELOG.md
# With ARBO_DEBIAN the zsh completion is share/zsh/vendor-completions/_arbo,
# the licence is share/doc/arbo/copyright instead of LICENSE, and
# share/doc/arbo/changelog.gz is the changelog in the Debian format.
#
# The completion folders are those the shells search by default:
# - bash-completion: share/bash-completion/completions under /usr/local,
#   /usr (the folders of XDG_DATA_DIRS, which these two are when it is
#   unset) and ~/.local.
# - zsh: share/zsh/site-functions under the prefix zsh was built for, which
#   on Debian is /usr/local; Debian's own packages use
#   /usr/share/zsh/vendor-completions. ~/.local is not searched.
# - fish: share/fish/vendor_completions.d under /usr, ~/.local, and the
#   folders of XDG_DATA_DIRS when it is set (desktop sessions set it to
#   include /usr/local/share); Debian's fish searches /usr/local only then.
# ARBO_BASH_COMPLETION_DIR, ARBO_ZSH_COMPLETION_DIR and
# ARBO_FISH_COMPLETION_DIR move them.

option(ARBO_DEBIAN "Install as the Debian package wants it" OFF)
set(ARBO_MAINTAINER "the arbo authors <maintainers@users.noreply.c-seed-53c2fd05.example>"
    CACHE STRING "The Debian package's maintainer, \"Name <address>\"")
set(ARBO_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    CACHE STRING "Folder for the bash completion, relative to the prefix")
if(ARBO_DEBIAN)
  set(zsh_completion_dir ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
  set(zsh_completion_dir ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
set(ARBO_ZSH_COMPLETION_DIR ${zsh_completion_dir}
    CACHE STRING "Folder for the zsh completion, relative to the prefix")
set(ARBO_FISH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d
    CACHE STRING "Folder for the fish completion, relative to the prefix")

install(TARGETS arbo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(man_page ${ARBO_GENERATED_DIR}/man/arbo.1)
if(ARBO_DEBIAN)
  # Debian keeps man pages compressed, without a time stamp in the gzip
  # header.
  set(gz_dir ${ARBO_GENERATED_DIR}/man-gz)
  add_custom_command(
    OUTPUT ${gz_dir}/arbo.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gz_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${man_page} ${gz_dir}/arbo.1
    COMMAND gzip -9nf ${gz_dir}/arbo.1
    DEPENDS ${man_page}
    VERBATIM)
  add_custom_target(arbo_man_gz ALL DEPENDS ${gz_dir}/arbo.1.gz)
  # The page is made in another folder's rule: wait for its target.
  add_dependencies(arbo_man_gz arbo_docs)
  set(man_page ${gz_dir}/arbo.1.gz)
endif()
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${ARBO_GENERATED_DIR}/bash/arbo DESTINATION ${ARBO_BASH_COMPLETION_DIR})
install(FILES ${ARBO_GENERATED_DIR}/zsh/_arbo DESTINATION ${ARBO_ZSH_COMPLETION_DIR})
install(FILES ${ARBO_GENERATED_DIR}/fish/arbo.fish DESTINATION ${ARBO_FISH_COMPLETION_DIR})
# Debian's fish looks under /usr and ~/.local by itself, elsewhere (as under
# /usr/local) only when XDG_DATA_DIRS names the folder: the install then
# says the one line that makes it look.
install(CODE "
  set(dir \"\${CMAKE_INSTALL_PREFIX}/${ARBO_FISH_COMPLETION_DIR}\")
  if(NOT dir MATCHES \"^/usr/share/\" AND NOT dir MATCHES \"^\$ENV{HOME}/[.]local/share/\")
    message(STATUS \"fish finds the completion only where XDG_DATA_DIRS names \${CMAKE_INSTALL_PREFIX}/share; \"
                   \"otherwise add this line to ~/.config/fish/config.fish:\\n\"
                   \"    set -p fish_complete_path \${dir}\")
  endif()")

install(FILES README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(ARBO_DEBIAN)
  # Every Debian package names its licence in doc/PACKAGE/copyright, and has
  # a changelog in the Debian format, compressed like the man page.
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
  set(changelog ${ARBO_GENERATED_DIR}/debian/changelog)
  # Unreleased work: its entry names the version of this build.
  set(unreleased)
  if(NOT ARBO_RELEASED)
    set(unreleased -DUNRELEASED_VERSION=${ARBO_VERSION} -DUNRELEASED_DATE=${ARBO_RELEASE_DATE})
  endif()
  add_custom_command(
    OUTPUT ${changelog}.gz
    COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
            -DOUTPUT=${changelog} -DPACKAGE=${PROJECT_NAME} -DMAINTAINER=${ARBO_MAINTAINER}
            ${unreleased} -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
    COMMAND gzip -9nf ${changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
            ${PROJECT_BINARY_DIR}/arbo-version
    VERBATIM)
  add_custom_target(arbo_debian_changelog ALL DEPENDS ${changelog}.gz)
  install(FILES ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
