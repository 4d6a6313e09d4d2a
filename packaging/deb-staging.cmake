# Run by CPack on the staged files before it packs them, doing what Debian's own packaging
# tools would: folders get the usual mode whatever the umask of whoever built the package
# (install() fixes the modes of files, but not of the folders it creates), and manual
# pages and changelogs are compressed at the highest level without a time stamp, so that
# the same source always gives the same package. A plain `cmake --install` is left as is.
file(GLOB_RECURSE kro_staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(path IN LISTS kro_staged)
  if(IS_DIRECTORY "${path}")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

file(GLOB_RECURSE kro_docs LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man*/*"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/*/changelog")
foreach(doc IN LISTS kro_docs)
  if(NOT doc MATCHES "\\.gz$")
    execute_process(COMMAND gzip -9 -n -f "${doc}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
