file(REMOVE_RECURSE
  "CMakeFiles/fl_port.dir/ports/zephyr-fl/common-hal/microcontroller/Processor.cpp.o"
  "CMakeFiles/fl_port.dir/ports/zephyr-fl/common-hal/microcontroller/Processor.cpp.o.d"
  "CMakeFiles/fl_port.dir/ports/zephyr-fl/common-hal/microcontroller/interrupts.cpp.o"
  "CMakeFiles/fl_port.dir/ports/zephyr-fl/common-hal/microcontroller/interrupts.cpp.o.d"
  "CMakeFiles/fl_port.dir/ports/zephyr-fl/main.cpp.o"
  "CMakeFiles/fl_port.dir/ports/zephyr-fl/main.cpp.o.d"
  "CMakeFiles/fl_port.dir/ports/zephyr-fl/placeholder_echo.cpp.o"
  "CMakeFiles/fl_port.dir/ports/zephyr-fl/placeholder_echo.cpp.o.d"
  "CMakeFiles/fl_port.dir/ports/zephyr-fl/supervisor/internal_flash.cpp.o"
  "CMakeFiles/fl_port.dir/ports/zephyr-fl/supervisor/internal_flash.cpp.o.d"
  "CMakeFiles/fl_port.dir/ports/zephyr-fl/supervisor/port.cpp.o"
  "CMakeFiles/fl_port.dir/ports/zephyr-fl/supervisor/port.cpp.o.d"
  "CMakeFiles/fl_port.dir/ports/zephyr-fl/supervisor/port_heap.cpp.o"
  "CMakeFiles/fl_port.dir/ports/zephyr-fl/supervisor/port_heap.cpp.o.d"
  "libfl_port.a"
  "libfl_port.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/fl_port.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
