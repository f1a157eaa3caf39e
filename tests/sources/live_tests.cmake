#Tests of the live receiver, included from this folder's CMakeLists.txt.
quernavil_add_test(NAME sources_live_test SOURCES live_log_test.cpp live_frame_handler_test.cpp LIBS
                       quernavil_live_core)
