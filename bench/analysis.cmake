if(QUERNAVIL_BUILD_UI)
  quernavil_add_bench(analysis_bench ${CMAKE_CURRENT_LIST_DIR}/analysis_bench.cpp)
  target_link_libraries(analysis_bench PRIVATE quernavil_ui)
endif()
