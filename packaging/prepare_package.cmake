# Run by CPack on the installed tree before it is packed: what debhelper does for a debian/
# package. Binaries are stripped (the bundles and hushwell.lv2 are installed as folders, which
# CPACK_STRIP_FILES would leave alone), and manual pages and the changelog are compressed as
# Debian's policy asks, whether or not the install rules compressed them already.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(f IN LISTS files)
  if(IS_SYMLINK "${f}")
    continue()
  endif()
  file(READ "${f}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    # Programs lose every symbol; libraries and plug-ins keep the ones they export.
    execute_process(COMMAND file -b "${f}" OUTPUT_VARIABLE kind)
    if(kind MATCHES "executable")
      set(how --strip-all)
      set(mode OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
    else()
      set(how --strip-unneeded)
      set(mode)
    endif()
    execute_process(COMMAND strip ${how} --remove-section=.comment --remove-section=.note "${f}"
                    COMMAND_ERROR_IS_FATAL ANY)
    file(CHMOD "${f}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ ${mode})
  elseif(f MATCHES "/share/man/.*\\.[0-9]$" OR f MATCHES "/share/doc/[^/]+/changelog$")
    execute_process(COMMAND gzip -9nf "${f}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
