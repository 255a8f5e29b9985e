// The line editor of the friendly REPL: one line edited in place on a
// VT100-compatible terminal (cursor keys, Home/End/Delete, history, Ctrl-A
// to Ctrl-E and Ctrl-L, automatic indentation, Tab completion through
// py/repl.h), reading with tv_hal_stdin_rx_chr and writing raw console output.
#pragma once

#include <stddef.h>

#include "py/vstr.h"

#define READLINE_HIST_SIZE (8)

// Ends of a line: Enter, or one of the control keys pressed on an empty line.
#define CHAR_CTRL_A (1)
#define CHAR_CTRL_B (2)
#define CHAR_CTRL_C (3)
#define CHAR_CTRL_D (4)
#define CHAR_CTRL_E (5)

// Clears the history; called at every interpreter start.
void readline_init0(void);

// Edits one line appended to `line` (which may hold the earlier lines of a
// statement, each ended by "\n") after writing `prompt`. Returns 0 when
// Enter ended the line, 3 for Ctrl-C, or 1, 2, 4, 5 for Ctrl-A, Ctrl-B,
// Ctrl-D and Ctrl-E pressed while the line is still empty.
int readline(vstr_t *line, const char *prompt);

// Stores a line as the newest history entry, unless it is empty or equal to
// the newest one; a line the heap cannot hold is not stored.
void readline_push_history(const char *line);

// Moves the terminal cursor n columns left.
void tv_hal_move_cursor_back(unsigned n);
