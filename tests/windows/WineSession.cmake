# Window tests of the Windows build run under wine on the display of one shared wine
# session (tests/windows/wine_session.sh), which a ctest fixture starts and stops. They
# share one display, so they take turns.
set(KRO_WINE_SESSION ${CMAKE_BINARY_DIR}/wine-session)
set(KRO_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
include(${PROJECT_SOURCE_DIR}/app/windows/WindowsDllFolders.cmake)
list(JOIN KRO_WINDOWS_DLL_FOLDERS ":" kro_wine_dll_folders)
set(KRO_WINE_TEST_ENVIRONMENT
  "WINEPREFIX=${KRO_WINE_PREFIX}"
  "KRO_WINE_DLL_FOLDERS=${kro_wine_dll_folders}"
  "KRO_WINE_QT_PLUGINS=${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}")

# The test `test` runs its program `target` under wine in the session, on Qt's windows
# platform.
function(kro_run_in_wine_session test target)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
    "bash;${PROJECT_SOURCE_DIR}/tests/windows/run_in_wine_session.sh;${KRO_WINE_SESSION}")
  kro_use_wine_session(${test})
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "QT_QPA_PLATFORM=windows")
endfunction()

function(kro_use_wine_session test)
  set_tests_properties(${test} PROPERTIES
    FIXTURES_REQUIRED wine_session
    RESOURCE_LOCK wine_display
    ENVIRONMENT "${KRO_WINE_TEST_ENVIRONMENT}"
    LABELS windows-window)
endfunction()
