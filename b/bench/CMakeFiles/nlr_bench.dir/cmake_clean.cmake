file(REMOVE_RECURSE
  "CMakeFiles/nlr_bench.dir/nlr_bench.cpp.o"
  "CMakeFiles/nlr_bench.dir/nlr_bench.cpp.o.d"
  "nlr_bench"
  "nlr_bench.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/nlr_bench.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
