# CMake generated Testfile for 
# Source directory: /tmp/mm2/tests/board
# Build directory: /tmp/mm2/b/tests/board
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[board.console_test]=] "/root/.pyenv/shims/python3" "/tmp/mm2/tests/board/console_test.py" "/tmp/mm2/b/ferrolite")
set_tests_properties([=[board.console_test]=] PROPERTIES  ENVIRONMENT "ASAN_OPTIONS=handle_segv=0" TIMEOUT "180" _BACKTRACE_TRIPLES "/tmp/mm2/tests/board/CMakeLists.txt;6;add_test;/tmp/mm2/tests/board/CMakeLists.txt;0;")
add_test([=[board.drive_test]=] "/root/.pyenv/shims/python3" "/tmp/mm2/tests/board/drive_test.py" "/tmp/mm2/b/ferrolite")
set_tests_properties([=[board.drive_test]=] PROPERTIES  ENVIRONMENT "ASAN_OPTIONS=handle_segv=0" TIMEOUT "180" _BACKTRACE_TRIPLES "/tmp/mm2/tests/board/CMakeLists.txt;6;add_test;/tmp/mm2/tests/board/CMakeLists.txt;0;")
add_test([=[board.reset_test]=] "/root/.pyenv/shims/python3" "/tmp/mm2/tests/board/reset_test.py" "/tmp/mm2/b/ferrolite")
set_tests_properties([=[board.reset_test]=] PROPERTIES  ENVIRONMENT "ASAN_OPTIONS=handle_segv=0" TIMEOUT "180" _BACKTRACE_TRIPLES "/tmp/mm2/tests/board/CMakeLists.txt;6;add_test;/tmp/mm2/tests/board/CMakeLists.txt;0;")
add_test([=[board.stdio_test]=] "/root/.pyenv/shims/python3" "/tmp/mm2/tests/board/stdio_test.py" "/tmp/mm2/b/ferrolite")
set_tests_properties([=[board.stdio_test]=] PROPERTIES  ENVIRONMENT "ASAN_OPTIONS=handle_segv=0" TIMEOUT "180" _BACKTRACE_TRIPLES "/tmp/mm2/tests/board/CMakeLists.txt;6;add_test;/tmp/mm2/tests/board/CMakeLists.txt;0;")
