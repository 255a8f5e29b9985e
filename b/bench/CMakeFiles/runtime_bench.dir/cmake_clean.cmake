file(REMOVE_RECURSE
  "CMakeFiles/runtime_bench.dir/runtime_bench.cpp.o"
  "CMakeFiles/runtime_bench.dir/runtime_bench.cpp.o.d"
  "runtime_bench"
  "runtime_bench.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/runtime_bench.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
