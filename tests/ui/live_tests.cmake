# Tests of the window's live mode, included from this folder's CMakeLists.txt.
if(QUERNAVIL_BUILD_UI)
  quernavil_add_test(NAME ui_live_controller_test
    SOURCES live_controller_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/qt_test_main.cpp
    LIBS quernavil_ui quernavil_live Qt6::Test)
endif()
