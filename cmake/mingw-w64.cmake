# Cross-builds for 64-bit Windows with Debian's mingw-w64 and runs the results under wine.
# The -posix compilers are the ones whose C++ library has std::thread and friends.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KRO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KRO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KRO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KRO_MINGW_TRIPLET}-windres)

# Libraries, headers and packages come only from the Windows sysroot (and any prefix
# added to CMAKE_FIND_ROOT_PATH, such as a Windows Qt); programs are the host's.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${KRO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest, gtest_discover_tests and add_custom_command run the .exe files through this.
find_program(KRO_WINE wine)
if(KRO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KRO_WINE})
endif()
