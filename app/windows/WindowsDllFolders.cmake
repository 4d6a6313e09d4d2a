# KRO_WINDOWS_DLL_FOLDERS: where the Windows program's DLLs are found at build time, the
# Windows Qt's bin folder first, then the mingw runtime's (libstdc++, libgcc_s, winpthread).
# Needs find_package(Qt6) before it.
set(KRO_WINDOWS_DLL_FOLDERS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
foreach(runtime_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime_dll}
                  OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${runtime_path}" OR NOT EXISTS "${runtime_path}")
    message(FATAL_ERROR "the compiler does not know where ${runtime_dll} is")
  endif()
  get_filename_component(runtime_folder "${runtime_path}" DIRECTORY)
  get_filename_component(runtime_folder "${runtime_folder}" REALPATH)
  list(APPEND KRO_WINDOWS_DLL_FOLDERS "${runtime_folder}")
endforeach()
list(REMOVE_DUPLICATES KRO_WINDOWS_DLL_FOLDERS)
