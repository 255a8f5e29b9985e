# Empty compiler generated dependencies file for parse_bench.
# This may be replaced when dependencies are built.
