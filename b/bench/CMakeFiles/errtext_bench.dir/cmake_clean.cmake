file(REMOVE_RECURSE
  "CMakeFiles/errtext_bench.dir/__/genhdr/errtext_test_data.cpp.o"
  "CMakeFiles/errtext_bench.dir/__/genhdr/errtext_test_data.cpp.o.d"
  "CMakeFiles/errtext_bench.dir/errtext_bench.cpp.o"
  "CMakeFiles/errtext_bench.dir/errtext_bench.cpp.o.d"
  "errtext_bench"
  "errtext_bench.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/errtext_bench.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
