# Empty compiler generated dependencies file for tlsf_bench.
# This may be replaced when dependencies are built.
