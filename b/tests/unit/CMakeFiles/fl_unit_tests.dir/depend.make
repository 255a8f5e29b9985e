# Empty dependencies file for fl_unit_tests.
# This may be replaced when dependencies are built.
