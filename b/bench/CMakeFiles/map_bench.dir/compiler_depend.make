# Empty compiler generated dependencies file for map_bench.
# This may be replaced when dependencies are built.
