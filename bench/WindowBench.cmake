# Times the real window on large generated models: load to shown, keystrokes, save.
# Paths are taken from this file's folder so the fragment works wherever it is included.
if(TARGET kro_window)
  find_package(Qt6 REQUIRED COMPONENTS Test Widgets)
  add_executable(window_bench ${CMAKE_CURRENT_LIST_DIR}/window_bench.cpp)
  target_link_libraries(window_bench PRIVATE kro_window kro_memory kro_model_generator Qt6::Test)
  kro_set_warnings(window_bench)
endif()
