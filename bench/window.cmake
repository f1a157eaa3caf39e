if(QUERNAVIL_BUILD_UI)
  quernavil_add_bench(window_bench ${CMAKE_CURRENT_LIST_DIR}/window_bench.cpp)
  target_link_libraries(window_bench PRIVATE quernavil_ui)
endif()
