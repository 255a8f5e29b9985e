// Small helpers every part of the firmware core uses: the debug assertion,
// branch hints, array sizes and attributes. Kept tiny on purpose, because
// every translation unit includes it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define TV_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

#define TV_LIKELY(x) __builtin_expect(!!(x), 1)
#define TV_UNLIKELY(x) __builtin_expect(!!(x), 0)

#define TV_NORETURN [[noreturn]]
#define TV_ALWAYS_INLINE inline __attribute__((always_inline))
#define TV_NOINLINE __attribute__((noinline))
#define TV_UNUSED(x) ((void)(x))

// The one assertion macro of the core: checks an invariant in debug builds
// and compiles to nothing in release builds (NDEBUG).
#ifdef NDEBUG
#define TV_ASSERT(cond) ((void)0)
#else
TV_NORETURN void tv_assert_failed(const char *file, int line, const char *cond);
#define TV_ASSERT(cond) ((cond) ? (void)0 : tv_assert_failed(__FILE__, __LINE__, #cond))
#endif

// The length of the string at s, looking at no more than maxlen bytes.
// (POSIX strnlen is not part of standard C, and the board's C library
// declares it only for POSIX builds.)
inline size_t tv_strnlen(const char *s, size_t maxlen) {
    size_t n = 0;
    while (n < maxlen && s[n] != '\0') {
        n++;
    }
    return n;
}
