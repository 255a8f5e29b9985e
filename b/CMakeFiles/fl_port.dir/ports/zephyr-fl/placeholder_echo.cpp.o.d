CMakeFiles/fl_port.dir/ports/zephyr-fl/placeholder_echo.cpp.o: \
 /tmp/mm2/ports/zephyr-fl/placeholder_echo.cpp /usr/include/stdc-predef.h \
 /tmp/mm2/ports/zephyr-fl/placeholder_echo.h \
 /tmp/mm2/sim/include/zephyr/device.h \
 /usr/lib/gcc/x86_64-linux-gnu/12/include/stdbool.h \
 /usr/lib/gcc/x86_64-linux-gnu/12/include/stddef.h \
 /tmp/mm2/sim/include/zephyr/drivers/gpio.h \
 /usr/lib/gcc/x86_64-linux-gnu/12/include/stdint.h /usr/include/stdint.h \
 /usr/include/i386-linux-gnu/bits/libc-header-start.h \
 /usr/include/features.h /usr/include/features-time64.h \
 /usr/include/i386-linux-gnu/bits/wordsize.h \
 /usr/include/i386-linux-gnu/bits/timesize.h \
 /usr/include/i386-linux-gnu/sys/cdefs.h \
 /usr/include/i386-linux-gnu/bits/long-double.h \
 /usr/include/i386-linux-gnu/gnu/stubs.h \
 /usr/include/i386-linux-gnu/gnu/stubs-32.h \
 /usr/include/i386-linux-gnu/bits/types.h \
 /usr/include/i386-linux-gnu/bits/typesizes.h \
 /usr/include/i386-linux-gnu/bits/time64.h \
 /usr/include/i386-linux-gnu/bits/wchar.h \
 /usr/include/i386-linux-gnu/bits/stdint-intn.h \
 /usr/include/i386-linux-gnu/bits/stdint-uintn.h \
 /tmp/mm2/sim/include/zephyr/sys/util.h \
 /tmp/mm2/sim/include/zephyr/drivers/hwinfo.h \
 /usr/include/i386-linux-gnu/sys/types.h \
 /usr/include/i386-linux-gnu/bits/types/clock_t.h \
 /usr/include/i386-linux-gnu/bits/types/clockid_t.h \
 /usr/include/i386-linux-gnu/bits/types/time_t.h \
 /usr/include/i386-linux-gnu/bits/types/timer_t.h /usr/include/endian.h \
 /usr/include/i386-linux-gnu/bits/endian.h \
 /usr/include/i386-linux-gnu/bits/endianness.h \
 /usr/include/i386-linux-gnu/bits/byteswap.h \
 /usr/include/i386-linux-gnu/bits/uintn-identity.h \
 /usr/include/i386-linux-gnu/sys/select.h \
 /usr/include/i386-linux-gnu/bits/select.h \
 /usr/include/i386-linux-gnu/bits/types/sigset_t.h \
 /usr/include/i386-linux-gnu/bits/types/__sigset_t.h \
 /usr/include/i386-linux-gnu/bits/types/struct_timeval.h \
 /usr/include/i386-linux-gnu/bits/types/struct_timespec.h \
 /usr/include/i386-linux-gnu/bits/pthreadtypes.h \
 /usr/include/i386-linux-gnu/bits/thread-shared-types.h \
 /usr/include/i386-linux-gnu/bits/pthreadtypes-arch.h \
 /usr/include/i386-linux-gnu/bits/atomic_wide_counter.h \
 /usr/include/i386-linux-gnu/bits/struct_mutex.h \
 /usr/include/i386-linux-gnu/bits/struct_rwlock.h \
 /tmp/mm2/sim/include/zephyr/drivers/uart.h \
 /tmp/mm2/sim/include/zephyr/kernel.h /tmp/mm2/sim/include/zephyr/irq.h \
 /tmp/mm2/sim/include/zephyr/sys/printk.h \
 /usr/lib/gcc/x86_64-linux-gnu/12/include/stdarg.h /usr/include/stdio.h \
 /usr/include/i386-linux-gnu/bits/types/__fpos_t.h \
 /usr/include/i386-linux-gnu/bits/types/__mbstate_t.h \
 /usr/include/i386-linux-gnu/bits/types/__fpos64_t.h \
 /usr/include/i386-linux-gnu/bits/types/__FILE.h \
 /usr/include/i386-linux-gnu/bits/types/FILE.h \
 /usr/include/i386-linux-gnu/bits/types/struct_FILE.h \
 /usr/include/i386-linux-gnu/bits/types/cookie_io_functions_t.h \
 /usr/include/i386-linux-gnu/bits/stdio_lim.h \
 /usr/include/i386-linux-gnu/bits/floatn.h \
 /usr/include/i386-linux-gnu/bits/floatn-common.h \
 /usr/include/i386-linux-gnu/bits/stdio.h \
 /tmp/mm2/supervisor/filesystem.h /tmp/mm2/extmod/vfs_blockdev.h \
 /tmp/mm2/lib/fatfs/ff.h /tmp/mm2/lib/fatfs/diskio.h \
 /tmp/mm2/supervisor/flash.h /tmp/mm2/supervisor/port.h \
 /tmp/mm2/py/misc.h /tmp/mm2/supervisor/shared/safe_mode.h
