CMakeFiles/fl_sim.dir/sim/devices/flash_map.cpp.o: \
 /tmp/mm2/sim/devices/flash_map.cpp /usr/include/stdc-predef.h \
 /tmp/mm2/sim/include/zephyr/storage/flash_map.h \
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
 /tmp/mm2/sim/include/zephyr/device.h \
 /usr/lib/gcc/x86_64-linux-gnu/12/include/stdbool.h \
 /tmp/mm2/sim/include/zephyr/drivers/flash.h \
 /tmp/mm2/sim/include/zephyr/sys/errno_values.h \
 /tmp/mm2/sim/devices/flash_sim.h /usr/include/c++/12/cstddef \
 /usr/include/x86_64-linux-gnu/c++/12/32/bits/c++config.h \
 /usr/include/x86_64-linux-gnu/c++/12/32/bits/os_defines.h \
 /usr/include/x86_64-linux-gnu/c++/12/32/bits/cpu_defines.h \
 /usr/include/c++/12/pstl/pstl_config.h /usr/include/c++/12/cstdint
