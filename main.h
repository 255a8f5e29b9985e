// The run cycle's interface (main.cpp): the firmware's main program, the
// next-code record that supervisor.set_next_code_file makes, the saved
// traceback text, and the execution status the status line shows.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "py/print.h"

enum : uint8_t {
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS = 1,
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR = 2,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS = 4,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR = 8,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD = 16,
    SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET = 32,
};

// One port-heap block: this record, then the file name and its NUL, then
// the working directory and its NUL.
struct supervisor_next_code_info_t {
    uint8_t options;
    const char *working_directory; // null for none
    const char *filename;          // may be empty
};

extern supervisor_next_code_info_t *next_code_configuration;
// The last program's traceback (port heap, NUL-terminated), or null.
extern char *prev_traceback_string;
// The file being run, "REPL" in the friendly REPL, else null.
extern const char *_current_executing_filename;

// Start-up and the endless run loop; never returns.
int ferrolite_main(void);
bool vm_is_running(void);
// Writes the running file's name, "LINE@FILE Type" after an exception, else
// "Done" (the status line's text).
void supervisor_execution_status(void);

// Whether `name` (relative to `dir` when given and the name is relative) is
// a regular file on the drive, and whether `path` is a directory.
bool run_cycle_is_file(const char *dir, const char *name);
bool run_cycle_is_dir(const char *path);
