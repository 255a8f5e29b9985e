file(REMOVE_RECURSE
  "CMakeFiles/qstr_bench.dir/qstr_bench.cpp.o"
  "CMakeFiles/qstr_bench.dir/qstr_bench.cpp.o.d"
  "qstr_bench"
  "qstr_bench.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/qstr_bench.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
