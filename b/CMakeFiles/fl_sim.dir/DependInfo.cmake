
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/tmp/mm2/sim/board/board.cpp" "CMakeFiles/fl_sim.dir/sim/board/board.cpp.o" "gcc" "CMakeFiles/fl_sim.dir/sim/board/board.cpp.o.d"
  "/tmp/mm2/sim/devices/device.cpp" "CMakeFiles/fl_sim.dir/sim/devices/device.cpp.o" "gcc" "CMakeFiles/fl_sim.dir/sim/devices/device.cpp.o.d"
  "/tmp/mm2/sim/devices/flash.cpp" "CMakeFiles/fl_sim.dir/sim/devices/flash.cpp.o" "gcc" "CMakeFiles/fl_sim.dir/sim/devices/flash.cpp.o.d"
  "/tmp/mm2/sim/devices/flash_map.cpp" "CMakeFiles/fl_sim.dir/sim/devices/flash_map.cpp.o" "gcc" "CMakeFiles/fl_sim.dir/sim/devices/flash_map.cpp.o.d"
  "/tmp/mm2/sim/devices/gpio.cpp" "CMakeFiles/fl_sim.dir/sim/devices/gpio.cpp.o" "gcc" "CMakeFiles/fl_sim.dir/sim/devices/gpio.cpp.o.d"
  "/tmp/mm2/sim/devices/hwinfo.cpp" "CMakeFiles/fl_sim.dir/sim/devices/hwinfo.cpp.o" "gcc" "CMakeFiles/fl_sim.dir/sim/devices/hwinfo.cpp.o.d"
  "/tmp/mm2/sim/devices/uart_console.cpp" "CMakeFiles/fl_sim.dir/sim/devices/uart_console.cpp.o" "gcc" "CMakeFiles/fl_sim.dir/sim/devices/uart_console.cpp.o.d"
  "/tmp/mm2/sim/kernel/event.cpp" "CMakeFiles/fl_sim.dir/sim/kernel/event.cpp.o" "gcc" "CMakeFiles/fl_sim.dir/sim/kernel/event.cpp.o.d"
  "/tmp/mm2/sim/kernel/irq_lock.cpp" "CMakeFiles/fl_sim.dir/sim/kernel/irq_lock.cpp.o" "gcc" "CMakeFiles/fl_sim.dir/sim/kernel/irq_lock.cpp.o.d"
  "/tmp/mm2/sim/kernel/kernel_core.cpp" "CMakeFiles/fl_sim.dir/sim/kernel/kernel_core.cpp.o" "gcc" "CMakeFiles/fl_sim.dir/sim/kernel/kernel_core.cpp.o.d"
  "/tmp/mm2/sim/kernel/main_thread.cpp" "CMakeFiles/fl_sim.dir/sim/kernel/main_thread.cpp.o" "gcc" "CMakeFiles/fl_sim.dir/sim/kernel/main_thread.cpp.o.d"
  "/tmp/mm2/sim/kernel/msgq.cpp" "CMakeFiles/fl_sim.dir/sim/kernel/msgq.cpp.o" "gcc" "CMakeFiles/fl_sim.dir/sim/kernel/msgq.cpp.o.d"
  "/tmp/mm2/sim/kernel/mutex.cpp" "CMakeFiles/fl_sim.dir/sim/kernel/mutex.cpp.o" "gcc" "CMakeFiles/fl_sim.dir/sim/kernel/mutex.cpp.o.d"
  "/tmp/mm2/sim/kernel/poll_signal.cpp" "CMakeFiles/fl_sim.dir/sim/kernel/poll_signal.cpp.o" "gcc" "CMakeFiles/fl_sim.dir/sim/kernel/poll_signal.cpp.o.d"
  "/tmp/mm2/sim/kernel/printk.cpp" "CMakeFiles/fl_sim.dir/sim/kernel/printk.cpp.o" "gcc" "CMakeFiles/fl_sim.dir/sim/kernel/printk.cpp.o.d"
  "/tmp/mm2/sim/kernel/sem.cpp" "CMakeFiles/fl_sim.dir/sim/kernel/sem.cpp.o" "gcc" "CMakeFiles/fl_sim.dir/sim/kernel/sem.cpp.o.d"
  "/tmp/mm2/sim/kernel/thread.cpp" "CMakeFiles/fl_sim.dir/sim/kernel/thread.cpp.o" "gcc" "CMakeFiles/fl_sim.dir/sim/kernel/thread.cpp.o.d"
  "/tmp/mm2/sim/kernel/timer.cpp" "CMakeFiles/fl_sim.dir/sim/kernel/timer.cpp.o" "gcc" "CMakeFiles/fl_sim.dir/sim/kernel/timer.cpp.o.d"
  "/tmp/mm2/sim/launcher/options.cpp" "CMakeFiles/fl_sim.dir/sim/launcher/options.cpp.o" "gcc" "CMakeFiles/fl_sim.dir/sim/launcher/options.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
