# CMake generated Testfile for 
# Source directory: /tmp/mm2/bench
# Build directory: /tmp/mm2/b/bench
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
