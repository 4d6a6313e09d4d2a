# Run by CPack on the staged files before it packs them: Debian wants manual pages and
# changelogs compressed at the highest level, without a time stamp so that the same
# source always gives the same package. A plain `cmake --install` leaves them as text.
file(GLOB_RECURSE kro_docs LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man*/*"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/*/changelog")
foreach(doc IN LISTS kro_docs)
  if(doc MATCHES "\\.gz$")
    continue()
  endif()
  execute_process(COMMAND gzip -9 -n -f "${doc}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
