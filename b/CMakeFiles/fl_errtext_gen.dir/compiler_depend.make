# Empty custom commands generated dependencies file for fl_errtext_gen.
# This may be replaced when dependencies are built.
