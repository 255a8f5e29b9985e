# Empty dependencies file for fl_core.
# This may be replaced when dependencies are built.
