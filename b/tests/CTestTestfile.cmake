# CMake generated Testfile for 
# Source directory: /tmp/mm2/tests
# Build directory: /tmp/mm2/b/tests
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("unit")
subdirs("board")
