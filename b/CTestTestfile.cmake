# CMake generated Testfile for 
# Source directory: /tmp/mm2
# Build directory: /tmp/mm2/b
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[qstr.generator]=] "/root/.pyenv/shims/python3" "/tmp/mm2/tools/test_gen_qstr.py")
set_tests_properties([=[qstr.generator]=] PROPERTIES  _BACKTRACE_TRIPLES "/tmp/mm2/cmake/qstr.cmake;43;add_test;/tmp/mm2/CMakeLists.txt;-1;;/tmp/mm2/CMakeLists.txt;0;")
add_test([=[errtext.generator]=] "/root/.pyenv/shims/python3" "/tmp/mm2/tools/test_gen_errtext.py")
set_tests_properties([=[errtext.generator]=] PROPERTIES  _BACKTRACE_TRIPLES "/tmp/mm2/cmake/errtext.cmake;75;add_test;/tmp/mm2/cmake/errtext.cmake;83;fl_errtext_attach;/tmp/mm2/CMakeLists.txt;-1;;/tmp/mm2/CMakeLists.txt;0;")
add_test([=[errtext.firmware_holds_no_plain_message]=] "/root/.pyenv/shims/python3" "/tmp/mm2/tools/check_plain_messages.py" "--messages" "/tmp/mm2/b/genhdr/errtext_messages.txt" "--control" "(null)" "/tmp/mm2/b/libfl_core.a" "/tmp/mm2/b/ferrolite")
set_tests_properties([=[errtext.firmware_holds_no_plain_message]=] PROPERTIES  SKIP_RETURN_CODE "77" _BACKTRACE_TRIPLES "/tmp/mm2/cmake/errtext.cmake;77;add_test;/tmp/mm2/cmake/errtext.cmake;83;fl_errtext_attach;/tmp/mm2/CMakeLists.txt;-1;;/tmp/mm2/CMakeLists.txt;0;")
add_test([=[grammar.generator]=] "/root/.pyenv/shims/python3" "/tmp/mm2/tools/test_gen_grammar.py")
set_tests_properties([=[grammar.generator]=] PROPERTIES  _BACKTRACE_TRIPLES "/tmp/mm2/cmake/grammar.cmake;18;add_test;/tmp/mm2/CMakeLists.txt;-1;;/tmp/mm2/CMakeLists.txt;0;")
subdirs("tests")
subdirs("bench")
