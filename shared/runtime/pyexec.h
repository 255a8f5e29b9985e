// Running Python source: parse_compile_execute is the one path by which any
// source (a file, a REPL line, a pasted block, an upload) becomes a finished
// run, reduced to a return code and the run-result record the run cycle
// reads. pyexec_file opens a file through the file opener the port installs.
// The two REPLs (pyexec_repl.cpp) sit on top.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"
#include "py/reader.h"

// The input kinds of py/parse.h; declared here so that the port's entry
// point can use this header without the generated grammar tables.
enum tv_parse_input_kind_t : uint8_t;

// Execution options (a bit set).
#define EXEC_OPT_EOF_MARKERS (0x01)
#define EXEC_OPT_REPL_COMPILE (0x04)
#define EXEC_OPT_FROM_VSTR (0x10)
#define EXEC_OPT_FROM_FILE (0x20)
#define EXEC_OPT_FROM_READER (0x40)
#define EXEC_OPT_NO_CTRL_C (0x80)

// Return codes: 0 for a normal end, else flags with an exit value in the
// low byte for SystemExit.
#define PYEXEC_RESULT_EXIT (0x100)
#define PYEXEC_RESULT_EXCEPTION (0x200)
#define PYEXEC_RESULT_RELOAD (0x800)
#define PYEXEC_EXIT_VALUE_MASK (0xff)

struct pyexec_result_t {
    int return_code;
    tv_obj_t exception;        // what ended the run, or null
    int exception_line;        // first traceback entry's line, -1 when none
    char exception_filename[33];
};

extern pyexec_result_t _exec_result;

// Runs source: a vstr_t* (EXEC_OPT_FROM_VSTR), a NUL-terminated file name
// (EXEC_OPT_FROM_FILE) or a tv_reader_t* (EXEC_OPT_FROM_READER). result may
// be null. Every error, including one while opening, compiling or in user
// code, is handled here and reported through the return code.
int parse_compile_execute(const void *source, tv_parse_input_kind_t input_kind, int exec_flags,
                          pyexec_result_t *result);

// Runs a file as a program (file input).
int pyexec_file(const char *filename, pyexec_result_t *result);

// Opens a file for pyexec_file: fills *reader and returns true, or returns
// false when there is no such file. The port installs it (the drive's file
// reader, or the one host file of a --run).
typedef bool (*pyexec_file_opener_t)(const char *filename, tv_reader_t *reader);
void pyexec_set_file_opener(pyexec_file_opener_t opener);

// ---- The REPLs (shared/runtime/pyexec_repl.cpp) ----

// Which REPL the run cycle enters; it survives soft reboots.
enum pyexec_mode_kind_t : uint8_t {
    PYEXEC_MODE_FRIENDLY_REPL = 0,
    PYEXEC_MODE_RAW_REPL = 1,
};
extern pyexec_mode_kind_t pyexec_mode_kind;

// The friendly REPL on the console: banner, ">>> " and "... " prompts with
// the line editor, paste mode (Ctrl-E). Returns
//   0                       Ctrl-A: pyexec_mode_kind is now raw; enter the
//                           raw REPL in a fresh instance,
//   PYEXEC_RESULT_EXIT      Ctrl-D on an empty line: soft reboot,
//   a code with PYEXEC_RESULT_EXIT or PYEXEC_RESULT_RELOAD set
//                           what typed code ended with (sys.exit(n) gives
//                           PYEXEC_RESULT_EXIT | n, a reload request
//                           PYEXEC_RESULT_RELOAD).
// Errors in typed code are printed and never end it.
int pyexec_friendly_repl(void);

// The raw REPL for host tools: "raw REPL; CTRL-B to exit", uploads ended by
// Ctrl-D answered with "OK", output, 0x04, error output, 0x04, and raw paste
// (0x05 "A" 0x01) with its 128-byte flow-control window. Returns
//   0                       Ctrl-B: pyexec_mode_kind is now friendly,
//   PYEXEC_RESULT_EXIT      Ctrl-D with nothing uploaded: soft reboot,
//   a code with PYEXEC_RESULT_EXIT or PYEXEC_RESULT_RELOAD set
//                           what an upload ended with (a raw-paste upload
//                           only ends it with the exit flag).
int pyexec_raw_repl(void);

// The byte reader over the console that raw paste compiles from.
struct tv_reader_stdin_t {
    uint8_t eof;
    uint16_t window_max;
    uint16_t window_remain;
};
