// The line editor. One static state record follows the line being edited;
// every key is handled by readline_process_char, which changes the buffer
// and then redraws only from the cursor to the end of the line (moving the
// cursor back over what it wrote), except after Ctrl-L and a completion list.
#include "shared/readline/readline.h"

#include <string.h>

#include "py/malloc.h"
#include "py/misc.h"
#include "py/repl.h"
#include "py/state.h"
#include "py/unicode.h"
#include "supervisor/serial.h"

namespace {

enum escape_state_t {
    ESEQ_NONE = 0,
    ESEQ_ESC = 1,        // after ESC
    ESEQ_ESC_BRACKET = 2, // after ESC "["
    ESEQ_ESC_BRACKET_DIGIT = 3,
    ESEQ_ESC_O = 4,
};

constexpr uint8_t AUTO_INDENT_ENABLED = 0x01;
constexpr uint8_t AUTO_INDENT_JUST_ADDED = 0x02;

struct readline_t {
    vstr_t *line;
    size_t orig_line_len;
    int escape_seq;
    int hist_cur;
    size_t cursor_pos;
    uint8_t utf8_cont_chars; // continuation bytes of the character being received
    uint8_t utf8_cont_expected;
    char escape_seq_buf[1];
    uint8_t auto_indent_state;
    const char *prompt;
};

readline_t rl;

void tx(const char *s, size_t len) {
    tv_hal_stdout_tx_strn(s, len);
}

void tx_str(const char *s) {
    tv_hal_stdout_tx_strn(s, strlen(s));
}

void ins_strn(vstr_t *line, size_t pos, const char *s, size_t n) {
    vstr_add_len(line, n);
    memmove(line->buf + pos + n, line->buf + pos, line->len - n - pos);
    memcpy(line->buf + pos, s, n);
}

bool is_continuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// Columns of the bytes [from, to) of the line: continuation bytes take none.
unsigned columns(size_t from, size_t to) {
    unsigned n = 0;
    for (size_t i = from; i < to; i++) {
        if (!is_continuation((uint8_t)rl.line->buf[i])) {
            n++;
        }
    }
    return n;
}

const char *hist(int i) {
    return TV_STATE_ROOT(readline_hist)[i];
}

// Writes the prompt and this line up to the cursor: the start of a full
// redraw after the screen was cleared or a completion list was printed.
void redraw_prompt_and_line() {
    tx_str(rl.prompt);
    tx(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
}

// The automatic indentation at the start of a continuation line: as deep as
// the last complete line, one level more after a ":", and none after two
// lines of only spaces.
void auto_indent() {
    vstr_t *line = rl.line;
    if (line->len < 2 || line->buf[line->len - 1] != '\n') {
        return;
    }
    size_t start = line->len - 1;
    while (start > 0 && line->buf[start - 1] != '\n') {
        start--;
    }
    size_t end = line->len - 1; // the "\n" ending the last complete line
    size_t spaces = 0;
    while (start + spaces < end && line->buf[start + spaces] == ' ') {
        spaces++;
    }
    if (start + spaces == end && start > 0) {
        // This line is only spaces: so is the one before it (unless it is
        // the first line)? Then the indentation ends here.
        size_t prev_end = start - 1;
        size_t prev_start = prev_end;
        while (prev_start > 0 && line->buf[prev_start - 1] != '\n') {
            prev_start--;
        }
        bool prev_blank = true;
        for (size_t i = prev_start; i < prev_end; i++) {
            if (line->buf[i] != ' ') {
                prev_blank = false;
                break;
            }
        }
        if (prev_blank && prev_start > 0) {
            return;
        }
    }
    size_t levels = spaces / 4 + (end > start && line->buf[end - 1] == ':' ? 1 : 0);
    for (size_t i = 0; i < levels; i++) {
        vstr_add_strn(line, "    ", 4);
        tx("    ", 4);
        rl.cursor_pos += 4;
        rl.auto_indent_state |= AUTO_INDENT_JUST_ADDED;
    }
}

void readline_init(vstr_t *line, const char *prompt) {
    rl.line = line;
    rl.orig_line_len = line->len;
    rl.escape_seq = ESEQ_NONE;
    rl.escape_seq_buf[0] = 0;
    rl.hist_cur = -1;
    rl.cursor_pos = rl.orig_line_len;
    rl.utf8_cont_chars = 0;
    rl.utf8_cont_expected = 0;
    rl.prompt = prompt;
    tx_str(prompt);
    if (line->len == 0) {
        rl.auto_indent_state = AUTO_INDENT_ENABLED;
    }
    // Only spaces inserted on this line count as just inserted: a flag left
    // from a blank line before would let Space or Tab cut into earlier lines.
    rl.auto_indent_state &= (uint8_t)~AUTO_INDENT_JUST_ADDED;
    if (rl.auto_indent_state & AUTO_INDENT_ENABLED) {
        auto_indent();
    }
}

// Handles one key. Returns -1 while the line goes on, else the code that
// ends it (see readline).
int readline_process_char(int c) {
    size_t last_line_len = rl.line->len;
    size_t redraw_step_back = 0;  // bytes the cursor moves back first
    bool redraw_from_cursor = false;
    size_t redraw_step_forward = 0; // bytes the cursor advances after the redraw
    bool full_redraw = false;

    if (rl.escape_seq == ESEQ_NONE) {
        if (CHAR_CTRL_A <= c && c <= CHAR_CTRL_E && rl.line->len == rl.orig_line_len) {
            return c;
        } else if (c == CHAR_CTRL_C) {
            return c;
        } else if (c == CHAR_CTRL_A) {
            redraw_step_back = rl.cursor_pos - rl.orig_line_len;
        } else if (c == CHAR_CTRL_E) {
            redraw_step_forward = rl.line->len - rl.cursor_pos;
        } else if (c == 12) { // Ctrl-L: clear the screen and draw the line again
            tx_str("\x1b[;H\x1b[2J");
            full_redraw = true;
        } else if (c == '\r') {
            tx("\r\n", 2);
            vstr_null_terminated_str(rl.line);
            readline_push_history(rl.line->buf + rl.orig_line_len);
            return 0;
        } else if (c == 27) {
            rl.escape_seq = ESEQ_ESC;
        } else if (c == 8 || c == 127) {
            if (rl.cursor_pos > rl.orig_line_len) {
                size_t n = 1;
                bool all_spaces = true;
                for (size_t i = rl.orig_line_len; i < rl.cursor_pos; i++) {
                    if (rl.line->buf[i] != ' ') {
                        all_spaces = false;
                        break;
                    }
                }
                if (all_spaces && rl.cursor_pos - rl.orig_line_len >= 4) {
                    n = 4; // one level of indentation
                } else {
                    while (rl.cursor_pos - n > rl.orig_line_len &&
                           is_continuation((uint8_t)rl.line->buf[rl.cursor_pos - n])) {
                        n++; // a multi-byte character goes whole
                    }
                }
                vstr_cut_out_bytes(rl.line, rl.cursor_pos - n, n);
                redraw_step_back = n;
                redraw_from_cursor = true;
            }
        } else if (c == 9) {
            if (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) {
                rl.auto_indent_state = 0; // no more automatic indentation in this statement
            } else if (rl.cursor_pos > 0 && unichar_isspace((uint8_t)rl.line->buf[rl.cursor_pos - 1])) {
                ins_strn(rl.line, rl.cursor_pos, "    ", 4);
                redraw_from_cursor = true;
                redraw_step_forward = 4;
            } else {
                const char *completion = nullptr;
                const tv_print_t print = {nullptr, serial_cooked_print_strn};
                int n = tv_repl_autocomplete(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len,
                                             &print, &completion);
                if (n < 0) {
                    full_redraw = true;
                } else if (n > 0) {
                    ins_strn(rl.line, rl.cursor_pos, completion, (size_t)n);
                    redraw_from_cursor = true;
                    redraw_step_forward = (size_t)n;
                }
            }
        } else if (c == ' ' && (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED)) {
            // Pasted text brings its own indentation: take back the
            // automatic one (but one space) and stop indenting.
            rl.auto_indent_state = 0;
            vstr_cut_tail_bytes(rl.line, 3);
            redraw_step_back = 3;
            redraw_from_cursor = true;
        } else if (c >= 32 && c <= 255) {
            uint8_t b = (uint8_t)c;
            if (is_continuation(b) && rl.utf8_cont_expected > rl.utf8_cont_chars) {
                rl.utf8_cont_chars++;
                vstr_ins_byte(rl.line, rl.cursor_pos + rl.utf8_cont_chars, b);
                if (rl.utf8_cont_chars == rl.utf8_cont_expected) {
                    redraw_from_cursor = true;
                    redraw_step_forward = 1u + rl.utf8_cont_chars;
                    rl.utf8_cont_chars = rl.utf8_cont_expected = 0;
                }
            } else {
                rl.utf8_cont_chars = 0;
                rl.utf8_cont_expected = b >= 0xF0 && b <= 0xF7 ? 3 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xC0 && b <= 0xDF ? 1 : 0;
                vstr_ins_byte(rl.line, rl.cursor_pos, b);
                if (rl.utf8_cont_expected == 0) {
                    redraw_from_cursor = true;
                    redraw_step_forward = 1;
                }
            }
        }
        // Every other control byte is ignored.
    } else if (rl.escape_seq == ESEQ_ESC) {
        rl.escape_seq = c == '[' ? ESEQ_ESC_BRACKET : c == 'O' ? ESEQ_ESC_O : ESEQ_NONE;
    } else if (rl.escape_seq == ESEQ_ESC_BRACKET) {
        rl.escape_seq = ESEQ_NONE;
        if (c >= '0' && c <= '9') {
            rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
            rl.escape_seq_buf[0] = (char)c;
        } else if (c == 'A' || c == 'B') {
            int next = rl.hist_cur + (c == 'A' ? 1 : -1);
            if (c == 'A' ? (next < READLINE_HIST_SIZE && hist(next) != nullptr) : rl.hist_cur >= 0) {
                rl.hist_cur = next;
                redraw_step_back = rl.cursor_pos - rl.orig_line_len;
                vstr_cut_tail_bytes(rl.line, rl.line->len - rl.orig_line_len);
                if (next >= 0) {
                    vstr_add_str(rl.line, hist(next));
                }
                redraw_from_cursor = true;
                redraw_step_forward = rl.line->len - rl.orig_line_len;
            }
        } else if (c == 'C') {
            if (rl.cursor_pos < rl.line->len) {
                redraw_step_forward = 1;
            }
        } else if (c == 'D') {
            if (rl.cursor_pos > rl.orig_line_len) {
                redraw_step_back = 1;
            }
        } else if (c == 'H') {
            redraw_step_back = rl.cursor_pos - rl.orig_line_len;
        } else if (c == 'F') {
            redraw_step_forward = rl.line->len - rl.cursor_pos;
        }
    } else if (rl.escape_seq == ESEQ_ESC_BRACKET_DIGIT) {
        rl.escape_seq = ESEQ_NONE;
        if (c == '~') {
            char d = rl.escape_seq_buf[0];
            if (d == '1' || d == '7') {
                redraw_step_back = rl.cursor_pos - rl.orig_line_len;
            } else if (d == '4' || d == '8') {
                redraw_step_forward = rl.line->len - rl.cursor_pos;
            } else if (d == '3' && rl.cursor_pos < rl.line->len) {
                size_t n = 1;
                while (rl.cursor_pos + n < rl.line->len && is_continuation((uint8_t)rl.line->buf[rl.cursor_pos + n])) {
                    n++;
                }
                vstr_cut_out_bytes(rl.line, rl.cursor_pos, n);
                redraw_from_cursor = true;
            }
        }
    } else { // ESEQ_ESC_O
        rl.escape_seq = ESEQ_NONE;
        if (c == 'H') {
            redraw_step_back = rl.cursor_pos - rl.orig_line_len;
        } else if (c == 'F') {
            redraw_step_forward = rl.line->len - rl.cursor_pos;
        }
    }

    rl.auto_indent_state &= (uint8_t)~AUTO_INDENT_JUST_ADDED;
    if (redraw_step_back > 0) {
        tv_hal_move_cursor_back(columns(rl.cursor_pos - redraw_step_back, rl.cursor_pos));
        rl.cursor_pos -= redraw_step_back;
    }
    if (full_redraw) {
        redraw_prompt_and_line();
        redraw_from_cursor = true;
    }
    if (redraw_from_cursor) {
        if (rl.line->len < last_line_len) {
            tx_str("\x1b[K");
        }
        tx(rl.line->buf + rl.cursor_pos, rl.line->len - rl.cursor_pos);
        tv_hal_move_cursor_back(columns(rl.cursor_pos + redraw_step_forward, rl.line->len));
        rl.cursor_pos += redraw_step_forward;
    } else if (redraw_step_forward > 0) {
        tx(rl.line->buf + rl.cursor_pos, redraw_step_forward); // writing over the text moves the cursor
        rl.cursor_pos += redraw_step_forward;
    }
    return -1;
}

} // namespace

void readline_init0(void) {
    memset(TV_STATE_ROOT(readline_hist), 0, sizeof(TV_STATE_ROOT(readline_hist)));
}

void readline_push_history(const char *line) {
    if (line[0] == '\0' || (hist(0) != nullptr && strcmp(hist(0), line) == 0)) {
        return;
    }
    size_t len = strlen(line);
    char *copy = static_cast<char *>(m_malloc_maybe(len + 1));
    if (copy == nullptr) {
        return;
    }
    memcpy(copy, line, len + 1);
    const char **h = TV_STATE_ROOT(readline_hist);
    memmove(h + 1, h, (READLINE_HIST_SIZE - 1) * sizeof(h[0]));
    h[0] = copy;
}

void tv_hal_move_cursor_back(unsigned n) {
    if (n == 0) {
        return;
    }
    if (n <= 4) {
        tx("\b\b\b\b", n);
        return;
    }
    char buf[16];
    char *p = buf + sizeof(buf);
    *--p = 'D';
    do {
        *--p = (char)('0' + n % 10);
        n /= 10;
    } while (n > 0);
    *--p = '[';
    *--p = '\x1b';
    tx(p, (size_t)(buf + sizeof(buf) - p));
}

int readline(vstr_t *line, const char *prompt) {
    readline_init(line, prompt);
    for (;;) {
        int r = readline_process_char(tv_hal_stdin_rx_chr());
        if (r >= 0) {
            return r;
        }
    }
}
