# Empty custom commands generated dependencies file for fl_qstr_generated.
# This may be replaced when dependencies are built.
