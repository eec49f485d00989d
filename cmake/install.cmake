# What "cmake --install" puts where, relative to the prefix (GNU layout):
#   bin/arbo                                       the program
#   share/man/man1/arbo.1                          the man page (arbo.1.gz
#                                                  with ARBO_DEBIAN)
#   share/bash-completion/completions/arbo         bash completion
#   share/zsh/vendor-completions/_arbo             zsh completion
#   share/fish/vendor_completions.d/arbo.fish      fish completion
#   share/doc/arbo/README.md, LICENSE, CHANGELOG.md (and copyright, the
#                                                  licence, with ARBO_DEBIAN)
# The completion folders are where bash-completion, Debian's zsh and fish
# look; ARBO_ZSH_COMPLETION_DIR and ARBO_FISH_COMPLETION_DIR move them.

option(ARBO_DEBIAN "Install as the Debian package wants it" OFF)
set(ARBO_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    CACHE STRING "Folder for the bash completion, relative to the prefix")
set(ARBO_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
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

install(FILES README.md LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(ARBO_DEBIAN)
  # Every Debian package names its licence in doc/PACKAGE/copyright.
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
endif()
