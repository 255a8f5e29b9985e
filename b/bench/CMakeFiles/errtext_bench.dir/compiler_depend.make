# Empty compiler generated dependencies file for errtext_bench.
# This may be replaced when dependencies are built.
