if(EXISTS "/tmp/mm2/b/tests/unit/fl_unit_tests")
  if(NOT EXISTS "/tmp/mm2/b/tests/unit/fl_unit_tests[1]_tests.cmake" OR
     NOT "/tmp/mm2/b/tests/unit/fl_unit_tests[1]_tests.cmake" IS_NEWER_THAN "/tmp/mm2/b/tests/unit/fl_unit_tests" OR
     NOT "/tmp/mm2/b/tests/unit/fl_unit_tests[1]_tests.cmake" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
    include("/usr/share/cmake-3.25/Modules/GoogleTestAddTests.cmake")
    gtest_discover_tests_impl(
      TEST_EXECUTABLE [==[/tmp/mm2/b/tests/unit/fl_unit_tests]==]
      TEST_EXECUTOR [==[]==]
      TEST_WORKING_DIR [==[/tmp/mm2/b/tests/unit]==]
      TEST_EXTRA_ARGS [==[]==]
      TEST_PROPERTIES [==[TIMEOUT;120]==]
      TEST_PREFIX [==[]==]
      TEST_SUFFIX [==[]==]
      TEST_FILTER [==[]==]
      NO_PRETTY_TYPES [==[FALSE]==]
      NO_PRETTY_VALUES [==[FALSE]==]
      TEST_LIST [==[fl_unit_tests_TESTS]==]
      CTEST_FILE [==[/tmp/mm2/b/tests/unit/fl_unit_tests[1]_tests.cmake]==]
      TEST_DISCOVERY_TIMEOUT [==[60]==]
      TEST_XML_OUTPUT_DIR [==[]==]
    )
  endif()
  include("/tmp/mm2/b/tests/unit/fl_unit_tests[1]_tests.cmake")
else()
  add_test(fl_unit_tests_NOT_BUILT fl_unit_tests_NOT_BUILT)
endif()
