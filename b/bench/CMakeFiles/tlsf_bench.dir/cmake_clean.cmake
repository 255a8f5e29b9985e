file(REMOVE_RECURSE
  "CMakeFiles/tlsf_bench.dir/tlsf_bench.cpp.o"
  "CMakeFiles/tlsf_bench.dir/tlsf_bench.cpp.o.d"
  "tlsf_bench"
  "tlsf_bench.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tlsf_bench.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
