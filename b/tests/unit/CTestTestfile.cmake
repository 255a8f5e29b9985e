# CMake generated Testfile for 
# Source directory: /tmp/mm2/tests/unit
# Build directory: /tmp/mm2/b/tests/unit
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/tmp/mm2/b/tests/unit/fl_unit_tests[1]_include.cmake")
