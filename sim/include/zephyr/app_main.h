// The firmware's entry point. On the board the RTOS calls the application's
// main() on its main thread; in the host build the launcher owns main(), so
// the stand-in's start-up calls fl_app_main() on the main thread instead.
// fl_app_run is the host build's second entry: run one program and return
// its exit status (build/ferrolite --run, see docs/ARCHITECTURE.md).
#pragma once

#include <stddef.h>

extern "C" int fl_app_main(void);

// One program for fl_app_run: its name (for tracebacks and __file__), its
// text (read by the launcher before the board started) and the memory sizes
// (0: the board's defaults).
struct fl_run_request {
    const char *name;
    const char *source;
    size_t source_len;
    size_t heap_bytes;
    size_t pystack_bytes;
    bool disassemble; // print the compiled listing instead of running
};

extern "C" int fl_app_run(const struct fl_run_request *request);
