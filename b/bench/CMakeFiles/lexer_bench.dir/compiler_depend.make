# Empty compiler generated dependencies file for lexer_bench.
# This may be replaced when dependencies are built.
