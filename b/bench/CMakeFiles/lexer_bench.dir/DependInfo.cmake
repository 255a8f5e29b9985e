
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/tmp/mm2/bench/lexer_bench.cpp" "bench/CMakeFiles/lexer_bench.dir/lexer_bench.cpp.o" "gcc" "bench/CMakeFiles/lexer_bench.dir/lexer_bench.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/tmp/mm2/b/CMakeFiles/fl_port.dir/DependInfo.cmake"
  "/tmp/mm2/b/CMakeFiles/fl_core.dir/DependInfo.cmake"
  "/tmp/mm2/b/CMakeFiles/fl_sim.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
