CMakeFiles/fl_port.dir/ports/zephyr-fl/supervisor/internal_flash.cpp.o: \
 /tmp/mm2/ports/zephyr-fl/supervisor/internal_flash.cpp \
 /usr/include/stdc-predef.h /tmp/mm2/supervisor/internal_flash.h \
 /usr/lib/gcc/x86_64-linux-gnu/12/include/stdbool.h \
 /usr/lib/gcc/x86_64-linux-gnu/12/include/stddef.h \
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
 /tmp/mm2/sim/include/zephyr/device.h \
 /tmp/mm2/sim/include/zephyr/drivers/flash.h \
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
 /tmp/mm2/sim/include/zephyr/kernel.h /tmp/mm2/sim/include/zephyr/irq.h \
 /tmp/mm2/sim/include/zephyr/sys/util.h \
 /tmp/mm2/sim/include/zephyr/storage/flash_map.h \
 /tmp/mm2/sim/include/zephyr/sys/errno.h /usr/include/errno.h \
 /usr/include/i386-linux-gnu/bits/errno.h /usr/include/linux/errno.h \
 /usr/include/i386-linux-gnu/asm/errno.h /usr/include/asm-generic/errno.h \
 /usr/include/asm-generic/errno-base.h \
 /usr/include/i386-linux-gnu/bits/types/error_t.h \
 /tmp/mm2/sim/include/zephyr/sys/errno_values.h \
 /tmp/mm2/sim/include/zephyr/sys/printk.h \
 /usr/lib/gcc/x86_64-linux-gnu/12/include/stdarg.h /tmp/mm2/py/misc.h
