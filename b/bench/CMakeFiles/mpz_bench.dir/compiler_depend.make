# Empty compiler generated dependencies file for mpz_bench.
# This may be replaced when dependencies are built.
