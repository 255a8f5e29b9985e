# Empty dependencies file for runtime_bench.
# This may be replaced when dependencies are built.
