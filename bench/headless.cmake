if(QUERNAVIL_BUILD_UI)
  # The decode command end to end, as a process: compare with BM_KissImport of
  # import_bench, which reads the same capture without printing.
  quernavil_add_bench(headless_bench ${CMAKE_CURRENT_LIST_DIR}/headless_bench.cpp)
  target_link_libraries(headless_bench PRIVATE quernavil_sources)
  target_include_directories(headless_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(headless_bench PRIVATE QUERNAVIL_EXECUTABLE="$<TARGET_FILE:quernavil>")
  add_dependencies(headless_bench quernavil)
endif()
