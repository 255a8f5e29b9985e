file(REMOVE_RECURSE
  "CMakeFiles/gc_bench.dir/gc_bench.cpp.o"
  "CMakeFiles/gc_bench.dir/gc_bench.cpp.o.d"
  "gc_bench"
  "gc_bench.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/gc_bench.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
