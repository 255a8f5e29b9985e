// Error numbers as port code sees them: the RTOS's own (newlib) numbers under
// their usual names. On the host, Linux's <errno.h> defines the same names with
// other values (ETIMEDOUT is 110 there, 116 here); this header replaces them,
// so a port source that includes it compares and returns RTOS results only.
#pragma once

#include <errno.h>

#include <zephyr/sys/errno_values.h>

#undef EPERM
#define EPERM RTOS_EPERM
#undef ENOENT
#define ENOENT RTOS_ENOENT
#undef ESRCH
#define ESRCH RTOS_ESRCH
#undef EINTR
#define EINTR RTOS_EINTR
#undef EIO
#define EIO RTOS_EIO
#undef ENXIO
#define ENXIO RTOS_ENXIO
#undef E2BIG
#define E2BIG RTOS_E2BIG
#undef ENOEXEC
#define ENOEXEC RTOS_ENOEXEC
#undef EBADF
#define EBADF RTOS_EBADF
#undef ECHILD
#define ECHILD RTOS_ECHILD
#undef EAGAIN
#define EAGAIN RTOS_EAGAIN
#undef ENOMEM
#define ENOMEM RTOS_ENOMEM
#undef EACCES
#define EACCES RTOS_EACCES
#undef EFAULT
#define EFAULT RTOS_EFAULT
#undef EBUSY
#define EBUSY RTOS_EBUSY
#undef EEXIST
#define EEXIST RTOS_EEXIST
#undef EXDEV
#define EXDEV RTOS_EXDEV
#undef ENODEV
#define ENODEV RTOS_ENODEV
#undef ENOTDIR
#define ENOTDIR RTOS_ENOTDIR
#undef EISDIR
#define EISDIR RTOS_EISDIR
#undef EINVAL
#define EINVAL RTOS_EINVAL
#undef ENFILE
#define ENFILE RTOS_ENFILE
#undef EMFILE
#define EMFILE RTOS_EMFILE
#undef ENOTTY
#define ENOTTY RTOS_ENOTTY
#undef EFBIG
#define EFBIG RTOS_EFBIG
#undef ENOSPC
#define ENOSPC RTOS_ENOSPC
#undef ESPIPE
#define ESPIPE RTOS_ESPIPE
#undef EROFS
#define EROFS RTOS_EROFS
#undef EMLINK
#define EMLINK RTOS_EMLINK
#undef EPIPE
#define EPIPE RTOS_EPIPE
#undef EDOM
#define EDOM RTOS_EDOM
#undef ERANGE
#define ERANGE RTOS_ERANGE
#undef ENOMSG
#define ENOMSG RTOS_ENOMSG
#undef EDEADLK
#define EDEADLK RTOS_EDEADLK
#undef ENOLCK
#define ENOLCK RTOS_ENOLCK
#undef EBADMSG
#define EBADMSG RTOS_EBADMSG
#undef ENOSYS
#define ENOSYS RTOS_ENOSYS
#undef ENOTEMPTY
#define ENOTEMPTY RTOS_ENOTEMPTY
#undef ENAMETOOLONG
#define ENAMETOOLONG RTOS_ENAMETOOLONG
#undef EOPNOTSUPP
#define EOPNOTSUPP RTOS_EOPNOTSUPP
#undef ECONNRESET
#define ECONNRESET RTOS_ECONNRESET
#undef ENOBUFS
#define ENOBUFS RTOS_ENOBUFS
#undef ETIMEDOUT
#define ETIMEDOUT RTOS_ETIMEDOUT
#undef EINPROGRESS
#define EINPROGRESS RTOS_EINPROGRESS
#undef EALREADY
#define EALREADY RTOS_EALREADY
#undef EMSGSIZE
#define EMSGSIZE RTOS_EMSGSIZE
#undef ENOTCONN
#define ENOTCONN RTOS_ENOTCONN
#undef ENOTSUP
#define ENOTSUP RTOS_ENOTSUP
#undef EILSEQ
#define EILSEQ RTOS_EILSEQ
#undef EOVERFLOW
#define EOVERFLOW RTOS_EOVERFLOW
#undef ECANCELED
#define ECANCELED RTOS_ECANCELED
#undef EWOULDBLOCK
#define EWOULDBLOCK RTOS_EAGAIN
