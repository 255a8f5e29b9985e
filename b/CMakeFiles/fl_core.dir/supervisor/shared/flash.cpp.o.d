CMakeFiles/fl_core.dir/supervisor/shared/flash.cpp.o: \
 /tmp/mm2/supervisor/shared/flash.cpp /usr/include/stdc-predef.h \
 /tmp/mm2/supervisor/flash.h \
 /usr/lib/gcc/x86_64-linux-gnu/12/include/stdbool.h \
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
 /tmp/mm2/extmod/vfs_blockdev.h \
 /usr/lib/gcc/x86_64-linux-gnu/12/include/stddef.h \
 /tmp/mm2/lib/fatfs/ff.h /tmp/mm2/lib/fatfs/diskio.h /usr/include/errno.h \
 /usr/include/i386-linux-gnu/bits/errno.h /usr/include/linux/errno.h \
 /usr/include/i386-linux-gnu/asm/errno.h /usr/include/asm-generic/errno.h \
 /usr/include/asm-generic/errno-base.h \
 /usr/include/i386-linux-gnu/bits/types/error_t.h /usr/include/string.h \
 /usr/include/i386-linux-gnu/bits/types/locale_t.h \
 /usr/include/i386-linux-gnu/bits/types/__locale_t.h \
 /usr/include/strings.h /tmp/mm2/py/misc.h \
 /tmp/mm2/supervisor/background_callback.h \
 /tmp/mm2/supervisor/filesystem.h /tmp/mm2/supervisor/internal_flash.h \
 /tmp/mm2/supervisor/port_heap.h
