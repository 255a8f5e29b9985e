// The status line: the terminal title (ESC "]0;" ... ESC "\") that shows
// what runs and the version, written to the serial console and (when it
// exists) the display terminal. The run cycle requests updates around each
// run and REPL entry and supplies the execution status text.
#pragma once

#include <stdbool.h>

// Writes the run cycle's one-word execution status (the running file, an
// exception's "line@file type", or "Done") through serial_write.
typedef void (*supervisor_execution_status_fun_t)(void);
// Sets who writes the status; null (the default) writes "Done".
void supervisor_status_bar_set_execution_status(supervisor_execution_status_fun_t fun);

// console and display on, nothing written yet, not suspended.
void supervisor_status_bar_init(void);
// While suspended nothing is written; resuming queues a deferred update.
void supervisor_status_bar_suspend(void);
void supervisor_status_bar_resume(void);
// Marks the line dirty when force_dirty and queues the deferred update,
// which runs from background work and writes only a dirty line.
void supervisor_status_bar_request_update(bool force_dirty);
// Writes the line now; while suspended, requests a forced deferred update.
void supervisor_status_bar_update(void);
// Unless suspended, writes an empty title.
void supervisor_status_bar_clear(void);

// The supervisor.status_bar properties. Setting one to a new value clears
// what the line showed on that side, then updates the line.
bool supervisor_status_bar_get_console(void);
bool supervisor_status_bar_get_display(void);
void supervisor_status_bar_set_console(bool enabled);
void supervisor_status_bar_set_display(bool enabled);
