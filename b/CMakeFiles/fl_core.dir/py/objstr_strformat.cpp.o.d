CMakeFiles/fl_core.dir/py/objstr_strformat.cpp.o: \
 /tmp/mm2/py/objstr_strformat.cpp /usr/include/stdc-predef.h \
 /usr/include/string.h \
 /usr/include/i386-linux-gnu/bits/libc-header-start.h \
 /usr/include/features.h /usr/include/features-time64.h \
 /usr/include/i386-linux-gnu/bits/wordsize.h \
 /usr/include/i386-linux-gnu/bits/timesize.h \
 /usr/include/i386-linux-gnu/sys/cdefs.h \
 /usr/include/i386-linux-gnu/bits/long-double.h \
 /usr/include/i386-linux-gnu/gnu/stubs.h \
 /usr/include/i386-linux-gnu/gnu/stubs-32.h \
 /usr/lib/gcc/x86_64-linux-gnu/12/include/stddef.h \
 /usr/include/i386-linux-gnu/bits/types/locale_t.h \
 /usr/include/i386-linux-gnu/bits/types/__locale_t.h \
 /usr/include/strings.h /tmp/mm2/py/formatfloat.h /tmp/mm2/py/map.h \
 /tmp/mm2/py/obj.h /usr/lib/gcc/x86_64-linux-gnu/12/include/stdint.h \
 /usr/include/stdint.h /usr/include/i386-linux-gnu/bits/types.h \
 /usr/include/i386-linux-gnu/bits/typesizes.h \
 /usr/include/i386-linux-gnu/bits/time64.h \
 /usr/include/i386-linux-gnu/bits/wchar.h \
 /usr/include/i386-linux-gnu/bits/stdint-intn.h \
 /usr/include/i386-linux-gnu/bits/stdint-uintn.h /tmp/mm2/py/misc.h \
 /tmp/mm2/py/qstr.h /tmp/mm2/b/genhdr/qstrdefs.generated.h \
 /tmp/mm2/py/objtype.h /tmp/mm2/py/objint.h /tmp/mm2/py/mpz.h \
 /tmp/mm2/py/objstr.h /tmp/mm2/py/vstr.h /tmp/mm2/py/objtuple.h \
 /tmp/mm2/py/print.h /usr/lib/gcc/x86_64-linux-gnu/12/include/stdarg.h \
 /tmp/mm2/py/errtext.h /tmp/mm2/b/genhdr/errtext_index.h \
 /tmp/mm2/py/runtime.h /tmp/mm2/py/argcheck.h /tmp/mm2/py/objexcept.h \
 /tmp/mm2/py/objfun.h /tmp/mm2/py/unicode.h
