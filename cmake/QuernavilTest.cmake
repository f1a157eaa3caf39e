# quernavil_add_test(NAME name [QT | QT_CORE] SOURCES ... LIBS ... [TIMEOUT s])
# One GoogleTest program per unit, registered with CTest. QT: a widget test, with
# the shared Qt test main (one QApplication) and Qt Test. QT_CORE: the same with
# one QCoreApplication, for processes and sockets without widgets. Otherwise
# GoogleTest's main is linked. Widget tests run on Qt's offscreen platform so
# they need no display.
function(quernavil_add_test)
  cmake_parse_arguments(T "QT;QT_CORE" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(T_QT)
    list(APPEND T_SOURCES ${PROJECT_SOURCE_DIR}/tests/support/qt_test_main.cpp)
    list(APPEND T_LIBS Qt6::Test)
  elseif(T_QT_CORE)
    list(APPEND T_SOURCES ${PROJECT_SOURCE_DIR}/tests/support/qt_core_test_main.cpp)
    list(APPEND T_LIBS Qt6::Test)
  else()
    list(APPEND T_LIBS GTest::gtest_main)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1")
endfunction()
