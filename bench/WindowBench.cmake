# Times the real window on large generated models: load to shown, keystrokes, save.
# Paths are taken from this file's folder so the fragment works wherever it is included.
if(TARGET kro_window)
  # It drives the window as the window tests do, with their support (built here too when
  # the tests are not).
  if(NOT TARGET kro_window_test_support)
    add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../tests/support/window
                     ${CMAKE_BINARY_DIR}/window_test_support)
  endif()
  find_package(Qt6 REQUIRED COMPONENTS Test Widgets)
  add_executable(window_bench ${CMAKE_CURRENT_LIST_DIR}/window_bench.cpp)
  target_link_libraries(window_bench PRIVATE kro_window_test_support kro_model_generator)
  kro_set_warnings(window_bench)
endif()
