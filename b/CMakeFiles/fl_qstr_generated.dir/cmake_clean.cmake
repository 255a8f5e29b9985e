file(REMOVE_RECURSE
  "CMakeFiles/fl_qstr_generated"
  "genhdr/qstr.stamp"
  "genhdr/qstr_pools.generated.h"
  "genhdr/qstrdefs.generated.h"
  "genhdr/qstrs.txt"
)

# Per-language clean rules from dependency scanning.
foreach(lang )
  include(CMakeFiles/fl_qstr_generated.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
