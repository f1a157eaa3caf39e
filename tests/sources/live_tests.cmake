# Tests of the live receiver, included from this folder's CMakeLists.txt.
quernavil_add_test(NAME sources_live_test
  SOURCES live_log_test.cpp live_frame_handler_test.cpp live_log_repair_test.cpp
  LIBS quernavil_live_core)

if(QUERNAVIL_BUILD_UI)
  quernavil_add_test(NAME sources_kiss_tcp_client_test
    SOURCES kiss_tcp_client_test.cpp
    LIBS quernavil_live Qt6::Test)
endif()
