tests/unit/CMakeFiles/fl_unit_tests.dir/sanitizer_options.cpp.o: \
 /tmp/mm2/tests/unit/sanitizer_options.cpp /usr/include/stdc-predef.h
