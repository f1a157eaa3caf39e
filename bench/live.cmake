if(QUERNAVIL_BUILD_UI)
  quernavil_add_bench(live_bench ${CMAKE_CURRENT_LIST_DIR}/live_bench.cpp)
  target_link_libraries(live_bench PRIVATE quernavil_ui quernavil_live quernavil_file_commands)
  # The frame builders of the tests make the stream.
  target_include_directories(live_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
endif()
