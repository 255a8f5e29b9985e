// Port code sees the RTOS's error numbers, not Linux's, and the stand-in's
// results use them.
#include <gtest/gtest.h>

#include <zephyr/kernel.h>
#include <zephyr/sys/errno.h>

namespace {

// Compares the errno macros with literal numbers, then provokes failures in a semaphore and a
// message queue to see that the kernel calls return the same numbers negated.
TEST(RtosErrno, NamesCarryTheRtosNumbers) {
    struct Case {
        const char *name;
        int value;
        int expected;
    } cases[] = {
        {"EPERM", EPERM, 1},        {"EIO", EIO, 5},          {"EAGAIN", EAGAIN, 11},
        {"ENOMEM", ENOMEM, 12},     {"EACCES", EACCES, 13},   {"EBUSY", EBUSY, 16},
        {"ENODEV", ENODEV, 19},     {"EINVAL", EINVAL, 22},   {"ENOSPC", ENOSPC, 28},
        {"EROFS", EROFS, 30},       {"ENOMSG", ENOMSG, 35},   {"ENOSYS", ENOSYS, 88},
        {"EOPNOTSUPP", EOPNOTSUPP, 95}, {"ETIMEDOUT", ETIMEDOUT, 116}, {"ENOTSUP", ENOTSUP, 134},
        {"EWOULDBLOCK", EWOULDBLOCK, 11},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.value, c.expected) << c.name;
    }
}

TEST(RtosErrno, KernelResultsUseRtosNumbers) {
    struct k_sem s;
    k_sem_init(&s, 0, 1);
    // The semaphore starts at zero, so a take that may not wait fails at once with -EBUSY.
    EXPECT_EQ(k_sem_take(&s, K_NO_WAIT), -16);
    char buf[1];
    struct k_msgq q;
    k_msgq_init(&q, buf, 1, 1);
    char c = 0;
    // Nothing was ever put in the queue. Not waiting gives -ENOMSG, while a wait that runs out
    // gives -EAGAIN.
    EXPECT_EQ(k_msgq_get(&q, &c, K_NO_WAIT), -35);   // Linux would say 42
    EXPECT_EQ(k_msgq_get(&q, &c, K_TICKS(1)), -11);
}

} // namespace
