file(REMOVE_RECURSE
  "CMakeFiles/map_bench.dir/map_bench.cpp.o"
  "CMakeFiles/map_bench.dir/map_bench.cpp.o.d"
  "map_bench"
  "map_bench.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/map_bench.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
