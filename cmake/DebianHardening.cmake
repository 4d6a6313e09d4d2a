# Debian's hardening, as Debian builds its own packages: the compile and link flags that
# dpkg-buildflags gives with every hardening feature on (DEB_BUILD_MAINT_OPTIONS=hardening=+all),
# so the programs have a stack protector, fortified C library calls and relocations bound
# and made read-only at start. They are taken from dpkg-buildflags where it is installed, so
# a newer dpkg's additions come with it; elsewhere the flags Debian 12's dpkg-buildflags gives
# stand in. Run from the source folder, dpkg-buildflags maps that folder to "." in the
# debug information, so the build does not depend on where the clone lies.
find_program(KRO_DPKG_BUILDFLAGS dpkg-buildflags)
if(KRO_DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${KRO_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE kro_hardening_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  message(STATUS "Debian hardening flags from ${KRO_DPKG_BUILDFLAGS}")
else()
  set(kro_hardening_CPPFLAGS "-Wdate-time -D_FORTIFY_SOURCE=2")
  set(kro_hardening_CXXFLAGS "-g -O2 -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -fstack-protector-strong -Wformat -Werror=format-security")
  set(kro_hardening_LDFLAGS "-Wl,-z,relro -Wl,-z,now")
  message(STATUS "Debian hardening flags as Debian 12 gives them (dpkg-buildflags not found)")
endif()
# Before the build type's own flags, so its optimisation level stands.
string(APPEND CMAKE_CXX_FLAGS " ${kro_hardening_CPPFLAGS} ${kro_hardening_CXXFLAGS}")
foreach(kind EXE SHARED MODULE)
  string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${kro_hardening_LDFLAGS}")
endforeach()
