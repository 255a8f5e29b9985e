
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/tmp/mm2/b/genhdr/errtext_test_data.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/__/__/genhdr/errtext_test_data.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/__/__/genhdr/errtext_test_data.cpp.o.d"
  "/tmp/mm2/tests/unit/background_callback_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/background_callback_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/background_callback_test.cpp.o.d"
  "/tmp/mm2/tests/unit/console_uart_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/console_uart_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/console_uart_test.cpp.o.d"
  "/tmp/mm2/tests/unit/emit_bytes_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/emit_bytes_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/emit_bytes_test.cpp.o.d"
  "/tmp/mm2/tests/unit/emit_disasm_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/emit_disasm_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/emit_disasm_test.cpp.o.d"
  "/tmp/mm2/tests/unit/emit_format_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/emit_format_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/emit_format_test.cpp.o.d"
  "/tmp/mm2/tests/unit/errno_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/errno_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/errno_test.cpp.o.d"
  "/tmp/mm2/tests/unit/errtext_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/errtext_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/errtext_test.cpp.o.d"
  "/tmp/mm2/tests/unit/except_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/except_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/except_test.cpp.o.d"
  "/tmp/mm2/tests/unit/fatfs_corrupt_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/fatfs_corrupt_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/fatfs_corrupt_test.cpp.o.d"
  "/tmp/mm2/tests/unit/fatfs_exfat_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/fatfs_exfat_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/fatfs_exfat_test.cpp.o.d"
  "/tmp/mm2/tests/unit/fatfs_fuzz_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/fatfs_fuzz_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/fatfs_fuzz_test.cpp.o.d"
  "/tmp/mm2/tests/unit/fatfs_random_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/fatfs_random_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/fatfs_random_test.cpp.o.d"
  "/tmp/mm2/tests/unit/fatfs_read_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/fatfs_read_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/fatfs_read_test.cpp.o.d"
  "/tmp/mm2/tests/unit/fatfs_volume_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/fatfs_volume_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/fatfs_volume_test.cpp.o.d"
  "/tmp/mm2/tests/unit/fatfs_write_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/fatfs_write_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/fatfs_write_test.cpp.o.d"
  "/tmp/mm2/tests/unit/filesystem_init_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/filesystem_init_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/filesystem_init_test.cpp.o.d"
  "/tmp/mm2/tests/unit/flash_blockdev_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/flash_blockdev_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/flash_blockdev_test.cpp.o.d"
  "/tmp/mm2/tests/unit/flash_random_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/flash_random_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/flash_random_test.cpp.o.d"
  "/tmp/mm2/tests/unit/flash_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/flash_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/flash_test.cpp.o.d"
  "/tmp/mm2/tests/unit/float_text_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/float_text_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/float_text_test.cpp.o.d"
  "/tmp/mm2/tests/unit/gc_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/gc_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/gc_test.cpp.o.d"
  "/tmp/mm2/tests/unit/gpio_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/gpio_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/gpio_test.cpp.o.d"
  "/tmp/mm2/tests/unit/grammar_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/grammar_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/grammar_test.cpp.o.d"
  "/tmp/mm2/tests/unit/kernel_sync_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/kernel_sync_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/kernel_sync_test.cpp.o.d"
  "/tmp/mm2/tests/unit/kernel_time_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/kernel_time_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/kernel_time_test.cpp.o.d"
  "/tmp/mm2/tests/unit/launcher_options_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/launcher_options_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/launcher_options_test.cpp.o.d"
  "/tmp/mm2/tests/unit/lexer_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/lexer_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/lexer_test.cpp.o.d"
  "/tmp/mm2/tests/unit/main_thread_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/main_thread_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/main_thread_test.cpp.o.d"
  "/tmp/mm2/tests/unit/map_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/map_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/map_test.cpp.o.d"
  "/tmp/mm2/tests/unit/modules_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/modules_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/modules_test.cpp.o.d"
  "/tmp/mm2/tests/unit/mpz_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/mpz_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/mpz_test.cpp.o.d"
  "/tmp/mm2/tests/unit/nlr_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/nlr_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/nlr_test.cpp.o.d"
  "/tmp/mm2/tests/unit/obj_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/obj_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/obj_test.cpp.o.d"
  "/tmp/mm2/tests/unit/obj_type_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/obj_type_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/obj_type_test.cpp.o.d"
  "/tmp/mm2/tests/unit/obj_word_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/obj_word_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/obj_word_test.cpp.o.d"
  "/tmp/mm2/tests/unit/parse_num_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/parse_num_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/parse_num_test.cpp.o.d"
  "/tmp/mm2/tests/unit/parse_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/parse_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/parse_test.cpp.o.d"
  "/tmp/mm2/tests/unit/port_heap_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/port_heap_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/port_heap_test.cpp.o.d"
  "/tmp/mm2/tests/unit/port_standin.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/port_standin.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/port_standin.cpp.o.d"
  "/tmp/mm2/tests/unit/port_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/port_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/port_test.cpp.o.d"
  "/tmp/mm2/tests/unit/print_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/print_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/print_test.cpp.o.d"
  "/tmp/mm2/tests/unit/qstr_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/qstr_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/qstr_test.cpp.o.d"
  "/tmp/mm2/tests/unit/runtime_attr_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/runtime_attr_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/runtime_attr_test.cpp.o.d"
  "/tmp/mm2/tests/unit/runtime_call_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/runtime_call_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/runtime_call_test.cpp.o.d"
  "/tmp/mm2/tests/unit/runtime_module_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/runtime_module_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/runtime_module_test.cpp.o.d"
  "/tmp/mm2/tests/unit/runtime_names_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/runtime_names_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/runtime_names_test.cpp.o.d"
  "/tmp/mm2/tests/unit/runtime_ops_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/runtime_ops_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/runtime_ops_test.cpp.o.d"
  "/tmp/mm2/tests/unit/sanitizer_options.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/sanitizer_options.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/sanitizer_options.cpp.o.d"
  "/tmp/mm2/tests/unit/str_cases_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/str_cases_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/str_cases_test.cpp.o.d"
  "/tmp/mm2/tests/unit/str_core_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/str_core_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/str_core_test.cpp.o.d"
  "/tmp/mm2/tests/unit/tlsf_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/tlsf_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/tlsf_test.cpp.o.d"
  "/tmp/mm2/tests/unit/vstr_test.cpp" "tests/unit/CMakeFiles/fl_unit_tests.dir/vstr_test.cpp.o" "gcc" "tests/unit/CMakeFiles/fl_unit_tests.dir/vstr_test.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/tmp/mm2/b/CMakeFiles/fl_port.dir/DependInfo.cmake"
  "/tmp/mm2/b/CMakeFiles/fl_core.dir/DependInfo.cmake"
  "/tmp/mm2/b/CMakeFiles/fl_sim.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
