quernavil_add_bench(import_bench ${CMAKE_CURRENT_LIST_DIR}/import_bench.cpp)
target_link_libraries(import_bench PRIVATE quernavil_file_commands)
target_include_directories(import_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
