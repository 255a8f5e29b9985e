// The RTOS kernel services the port calls: time and timeouts, threads, the
// tick timer, events, mutexes, semaphores, message queues, poll signals, the
// scheduler lock and the interrupt lock. The stand-in in sim/kernel/ implements
// them on POSIX threads; results are 0 or a negative RTOS errno
// (<zephyr/sys/errno.h>). Objects are plain data: define them statically or
// in a record and call their init function before first use.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <zephyr/irq.h>
#include <zephyr/sys/util.h>

#define CONFIG_SYS_CLOCK_TICKS_PER_SEC 31250 // one kernel tick is 32 µs

typedef int32_t k_ticks_t;

// A timeout in kernel ticks. 0 is "no wait", -1 "wait for ever"; values
// below -1 encode an absolute uptime tick t as -2 - t.
typedef struct {
    int64_t ticks;
} k_timeout_t;

#define K_TICKS_FOREVER ((int64_t)-1)
#define K_NO_WAIT (k_timeout_t{0})
#define K_FOREVER (k_timeout_t{K_TICKS_FOREVER})
#define K_TICKS(t) (k_timeout_t{(int64_t)(t)})
#define K_USEC(us) K_TICKS(((int64_t)(us) + 31) / 32) // rounds up to whole ticks
#define K_MSEC(ms) K_TICKS(((int64_t)(ms) * 31250 + 999) / 1000)
#define K_SECONDS(s) K_MSEC((int64_t)(s) * 1000)
#define K_TIMEOUT_ABS_TICKS(t) (k_timeout_t{-2 - (int64_t)(t)})
#define K_TIMEOUT_EQ(a, b) ((a).ticks == (b).ticks)

// A point in time on the uptime tick scale; UINT64_MAX never comes.
typedef struct {
    uint64_t tick;
} k_timepoint_t;

int64_t k_uptime_ticks(void);
int64_t k_uptime_get(void); // milliseconds since boot
uint32_t k_uptime_get_32(void);
k_timepoint_t sys_timepoint_calc(k_timeout_t timeout);
k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint);
static inline int sys_timepoint_cmp(k_timepoint_t a, k_timepoint_t b) {
    return a.tick == b.tick ? 0 : (a.tick < b.tick ? -1 : 1);
}
static inline bool sys_timepoint_expired(k_timepoint_t tp) {
    return K_TIMEOUT_EQ(sys_timepoint_timeout(tp), K_NO_WAIT);
}

// Threads. The stack record describes the thread's stack; `delta` is the
// part at its top that the kernel reserves for itself.
struct k_thread_stack_info {
    uintptr_t start;
    size_t size;
    size_t delta;
};
struct k_thread {
    struct k_thread_stack_info stack_info;
    int prio;
    const char *name;
};
typedef struct k_thread *k_tid_t;

k_tid_t k_current_get(void);
void k_thread_priority_set(k_tid_t thread, int prio);
int k_thread_priority_get(k_tid_t thread);
int32_t k_sleep(k_timeout_t timeout);
int32_t k_msleep(int32_t ms);
void k_busy_wait(uint32_t usec);
void k_yield(void);
bool k_is_in_isr(void);

// Scheduler lock: while held, the stand-in's cooperative threads (not its
// interrupt threads) do not run. Nests.
void k_sched_lock(void);
void k_sched_unlock(void);

// Kernel timers. The expiry function runs in interrupt context.
struct k_timer;
typedef void (*k_timer_expiry_t)(struct k_timer *timer);
typedef void (*k_timer_stop_t)(struct k_timer *timer);
struct k_timer {
    k_timer_expiry_t expiry_fn;
    k_timer_stop_t stop_fn;
    void *user_data;
    int64_t next_tick; // uptime tick of the next expiry
    int64_t period;    // ticks; 0 = one-shot
    uint32_t status;   // expiries since the status was last read
    uint32_t generation;
    bool running;
    struct k_timer *sim_next; // the stand-in's list of running timers
};
void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn);
void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period);
void k_timer_stop(struct k_timer *timer);
uint32_t k_timer_status_get(struct k_timer *timer);
static inline void k_timer_user_data_set(struct k_timer *timer, void *data) { timer->user_data = data; }
static inline void *k_timer_user_data_get(const struct k_timer *timer) { return timer->user_data; }

// Events: a 32-bit set of bits that threads wait on.
struct k_event {
    uint32_t events;
};
void k_event_init(struct k_event *event);
uint32_t k_event_post(struct k_event *event, uint32_t events);  // adds bits; returns the previous set
uint32_t k_event_set(struct k_event *event, uint32_t events);   // replaces the set; returns the previous
uint32_t k_event_clear(struct k_event *event, uint32_t events); // returns the previous set
// Waits until any (k_event_wait) or all (k_event_wait_all) of `events` are set;
// `reset` clears every bit before the wait starts. Returns the matching bits,
// or 0 when the timeout passed first.
uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout);
uint32_t k_event_wait_all(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout);
static inline uint32_t k_event_test(struct k_event *event, uint32_t events) {
    return __atomic_load_n(&event->events, __ATOMIC_SEQ_CST) & events;
}

// Mutexes, recursive for their owner.
struct k_mutex {
    k_tid_t owner;
    uint32_t lock_count;
};
int k_mutex_init(struct k_mutex *mutex);
int k_mutex_lock(struct k_mutex *mutex, k_timeout_t timeout); // 0, -EBUSY (no wait), -EAGAIN (timed out)
int k_mutex_unlock(struct k_mutex *mutex);                    // 0, -EPERM (not the owner), -EINVAL (not locked)

// Counting semaphores.
struct k_sem {
    uint32_t count;
    uint32_t limit;
};
#define K_SEM_MAX_LIMIT UINT32_MAX
int k_sem_init(struct k_sem *sem, uint32_t initial_count, uint32_t limit);
void k_sem_give(struct k_sem *sem);
int k_sem_take(struct k_sem *sem, k_timeout_t timeout); // 0, -EBUSY (no wait), -EAGAIN (timed out)
void k_sem_reset(struct k_sem *sem);
unsigned int k_sem_count_get(struct k_sem *sem);

// Message queues of fixed-size messages over a caller's buffer; safe to put
// from interrupt context (with K_NO_WAIT).
struct k_msgq {
    char *buffer;
    size_t msg_size;
    uint32_t max_msgs;
    uint32_t read_index;
    uint32_t used;
};
void k_msgq_init(struct k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs);
int k_msgq_put(struct k_msgq *msgq, const void *data, k_timeout_t timeout); // 0, -ENOMSG (full), -EAGAIN
int k_msgq_get(struct k_msgq *msgq, void *data, k_timeout_t timeout);       // 0, -ENOMSG (empty), -EAGAIN
int k_msgq_peek(struct k_msgq *msgq, void *data);
void k_msgq_purge(struct k_msgq *msgq);
uint32_t k_msgq_num_used_get(struct k_msgq *msgq);
uint32_t k_msgq_num_free_get(struct k_msgq *msgq);

// Poll signals: a raised flag with a result, raised by a driver on completion.
struct k_poll_signal {
    unsigned int signaled;
    int result;
};
void k_poll_signal_init(struct k_poll_signal *sig);
void k_poll_signal_reset(struct k_poll_signal *sig);
void k_poll_signal_check(struct k_poll_signal *sig, unsigned int *signaled, int *result);
int k_poll_signal_raise(struct k_poll_signal *sig, int result);
