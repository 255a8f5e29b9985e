file(REMOVE_RECURSE
  "CMakeFiles/mpz_bench.dir/mpz_bench.cpp.o"
  "CMakeFiles/mpz_bench.dir/mpz_bench.cpp.o.d"
  "mpz_bench"
  "mpz_bench.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/mpz_bench.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
