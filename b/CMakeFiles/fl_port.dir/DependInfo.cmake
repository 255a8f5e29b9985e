
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/tmp/mm2/ports/zephyr-fl/common-hal/microcontroller/Processor.cpp" "CMakeFiles/fl_port.dir/ports/zephyr-fl/common-hal/microcontroller/Processor.cpp.o" "gcc" "CMakeFiles/fl_port.dir/ports/zephyr-fl/common-hal/microcontroller/Processor.cpp.o.d"
  "/tmp/mm2/ports/zephyr-fl/common-hal/microcontroller/interrupts.cpp" "CMakeFiles/fl_port.dir/ports/zephyr-fl/common-hal/microcontroller/interrupts.cpp.o" "gcc" "CMakeFiles/fl_port.dir/ports/zephyr-fl/common-hal/microcontroller/interrupts.cpp.o.d"
  "/tmp/mm2/ports/zephyr-fl/main.cpp" "CMakeFiles/fl_port.dir/ports/zephyr-fl/main.cpp.o" "gcc" "CMakeFiles/fl_port.dir/ports/zephyr-fl/main.cpp.o.d"
  "/tmp/mm2/ports/zephyr-fl/placeholder_echo.cpp" "CMakeFiles/fl_port.dir/ports/zephyr-fl/placeholder_echo.cpp.o" "gcc" "CMakeFiles/fl_port.dir/ports/zephyr-fl/placeholder_echo.cpp.o.d"
  "/tmp/mm2/ports/zephyr-fl/supervisor/internal_flash.cpp" "CMakeFiles/fl_port.dir/ports/zephyr-fl/supervisor/internal_flash.cpp.o" "gcc" "CMakeFiles/fl_port.dir/ports/zephyr-fl/supervisor/internal_flash.cpp.o.d"
  "/tmp/mm2/ports/zephyr-fl/supervisor/port.cpp" "CMakeFiles/fl_port.dir/ports/zephyr-fl/supervisor/port.cpp.o" "gcc" "CMakeFiles/fl_port.dir/ports/zephyr-fl/supervisor/port.cpp.o.d"
  "/tmp/mm2/ports/zephyr-fl/supervisor/port_heap.cpp" "CMakeFiles/fl_port.dir/ports/zephyr-fl/supervisor/port_heap.cpp.o" "gcc" "CMakeFiles/fl_port.dir/ports/zephyr-fl/supervisor/port_heap.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/tmp/mm2/b/CMakeFiles/fl_core.dir/DependInfo.cmake"
  "/tmp/mm2/b/CMakeFiles/fl_sim.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
