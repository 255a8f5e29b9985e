// Work handed to the main thread. A caller owns a record, fills in the
// function and its data and queues it from any context; the main thread runs
// the queue in batches. A record is queued at most once at a time.
#pragma once

#include <stdbool.h>
#include <stddef.h>

typedef void (*background_callback_fun)(void *data);

typedef struct background_callback {
    background_callback_fun fun;
    void *data; // a root of the collector while queued
    struct background_callback *next;
    struct background_callback *prev;
} background_callback_t;

// Stores fun and data in cb, then queues it (see _add_core).
void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data);
// Queues cb unless it is queued already, and wakes the main thread. Safe from
// interrupt handlers and other threads.
void background_callback_add_core(background_callback_t *cb);
// Runs everything queued when the call starts, once; what is queued meanwhile
// waits for the next call. A call from inside a callback returns at once.
void background_callback_run_all(void);
// Drops queued records that belong to the finished program (they, or their
// data, live in the interpreter heap); keeps the others in order.
void background_callback_reset(void);
// Marks the data of every queued record (part of a collection).
void background_callback_gc_collect(void);
bool background_callback_pending(void);
