file(REMOVE_RECURSE
  "CMakeFiles/fl_errtext_gen"
  "genhdr/errtext.stamp"
  "genhdr/errtext_data.cpp"
  "genhdr/errtext_index.h"
  "genhdr/errtext_messages.txt"
  "genhdr/errtext_test_data.cpp"
)

# Per-language clean rules from dependency scanning.
foreach(lang )
  include(CMakeFiles/fl_errtext_gen.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
