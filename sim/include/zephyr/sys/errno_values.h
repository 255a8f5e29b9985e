// The RTOS's error numbers (the newlib numbering the board's C library uses).
// Every number is written here once; <zephyr/sys/errno.h> gives port code the
// usual E... names for them, and the stand-in's sources return these values
// as RTOS_E..., so a Linux number can never leak through the RTOS API.
#pragma once

#define RTOS_EPERM 1
#define RTOS_ENOENT 2
#define RTOS_ESRCH 3
#define RTOS_EINTR 4
#define RTOS_EIO 5
#define RTOS_ENXIO 6
#define RTOS_E2BIG 7
#define RTOS_ENOEXEC 8
#define RTOS_EBADF 9
#define RTOS_ECHILD 10
#define RTOS_EAGAIN 11
#define RTOS_ENOMEM 12
#define RTOS_EACCES 13
#define RTOS_EFAULT 14
#define RTOS_EBUSY 16
#define RTOS_EEXIST 17
#define RTOS_EXDEV 18
#define RTOS_ENODEV 19
#define RTOS_ENOTDIR 20
#define RTOS_EISDIR 21
#define RTOS_EINVAL 22
#define RTOS_ENFILE 23
#define RTOS_EMFILE 24
#define RTOS_ENOTTY 25
#define RTOS_EFBIG 27
#define RTOS_ENOSPC 28
#define RTOS_ESPIPE 29
#define RTOS_EROFS 30
#define RTOS_EMLINK 31
#define RTOS_EPIPE 32
#define RTOS_EDOM 33
#define RTOS_ERANGE 34
#define RTOS_ENOMSG 35
#define RTOS_EDEADLK 45
#define RTOS_ENOLCK 46
#define RTOS_EBADMSG 77
#define RTOS_ENOSYS 88
#define RTOS_ENOTEMPTY 90
#define RTOS_ENAMETOOLONG 91
#define RTOS_EOPNOTSUPP 95
#define RTOS_ECONNRESET 104
#define RTOS_ENOBUFS 105
#define RTOS_ETIMEDOUT 116
#define RTOS_EINPROGRESS 119
#define RTOS_EALREADY 120
#define RTOS_EMSGSIZE 122
#define RTOS_ENOTCONN 128
#define RTOS_ENOTSUP 134
#define RTOS_EILSEQ 138
#define RTOS_EOVERFLOW 139
#define RTOS_ECANCELED 140
