# The registry test once more, in a program of its own: it links the widgets
# library but refers to none of its classes, so the definition it reads finds
# them only through RegisterPanelClasses.
if(TARGET test_widgets)
  add_executable(test_widgets_registry ${CMAKE_CURRENT_LIST_DIR}/LurgbregTest.cpp)
  target_link_libraries(test_widgets_registry PRIVATE widgets GTest::gtest_main)
  gtest_discover_tests(test_widgets_registry TEST_PREFIX "alone." DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "${VN_TEST_ENVIRONMENT}")
endif()
