# Empty dependencies file for fl_port.
# This may be replaced when dependencies are built.
