file(REMOVE_RECURSE
  "CMakeFiles/ferrolite.dir/sim/launcher/main.cpp.o"
  "CMakeFiles/ferrolite.dir/sim/launcher/main.cpp.o.d"
  "ferrolite"
  "ferrolite.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/ferrolite.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
