# Empty compiler generated dependencies file for qstr_bench.
# This may be replaced when dependencies are built.
