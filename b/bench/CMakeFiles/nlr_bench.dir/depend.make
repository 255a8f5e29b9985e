# Empty dependencies file for nlr_bench.
# This may be replaced when dependencies are built.
