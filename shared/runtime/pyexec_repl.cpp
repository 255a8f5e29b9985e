// The friendly REPL (prompts, line editor, paste mode) and the raw REPL
// (the host tools' protocol, with the flow-controlled raw-paste upload),
// both over the console and both running code through
// parse_compile_execute (pyexec.cpp).
#include <string.h>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/repl.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/vstr.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/banner.h"
#include "supervisor/serial.h"

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

namespace {

constexpr int kExecFriendly = EXEC_OPT_FROM_VSTR | EXEC_OPT_REPL_COMPILE | 0x02; // 0x02 has no effect
constexpr int kExecRaw = EXEC_OPT_FROM_VSTR | EXEC_OPT_EOF_MARKERS;
constexpr int kExecRawPaste = EXEC_OPT_FROM_READER | EXEC_OPT_EOF_MARKERS;
constexpr int kEndsRepl = PYEXEC_RESULT_EXIT | PYEXEC_RESULT_RELOAD;
constexpr uint16_t kRawPasteWindow = 128;

void tx(const char *s) {
    tv_hal_stdout_tx_str(s);
}

void tx_byte(uint8_t b) {
    tv_hal_stdout_tx_strn(reinterpret_cast<const char *>(&b), 1);
}

// An exception may leave the heap locked; the prompt unlocks it.
void unlock_heap() {
    if (TV_STATE_THREAD(gc_lock_depth) != 0) {
        TV_STATE_THREAD(gc_lock_depth) = 0;
    }
}

// readline under a handler: an exception while waiting for a key (pending
// work raising KeyboardInterrupt, say) is printed and the line counts as
// ended by Enter with what it holds.
int protected_readline(vstr_t *line, const char *prompt) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int ret = readline(line, prompt);
        nlr_pop();
        return ret;
    }
    tv_handle_pending(false);
    tx("\r\n");
    tv_obj_print_exception(&tv_plat_print, tv_obj_from_ptr(nlr.ret_val));
    return 0;
}

// A console byte for the raw REPL; an exception while waiting has nowhere
// to go in the protocol, so it is dropped and the wait goes on.
int raw_rx_chr() {
    for (;;) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            int c = tv_hal_stdin_rx_chr();
            nlr_pop();
            return c;
        }
        tv_handle_pending(false);
    }
}

// Appends a byte to an upload or a pasted block; false when the heap could
// not hold it (the MemoryError is in *exc). The caller then drains the
// rest, reports the error and carries on: a full heap never ends a REPL.
bool add_byte_protected(vstr_t *line, uint8_t b, tv_obj_t *exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vstr_add_byte(line, b);
        nlr_pop();
        return true;
    }
    *exc = tv_obj_from_ptr(nlr.ret_val);
    return false;
}

// Gives a buffer whose growth failed a small block again, so that the
// report of the failure has memory to work with.
void shrink(vstr_t *line) {
    vstr_clear(line);
    vstr_init(line, 32);
}

// Paste mode: raw bytes without editing until Ctrl-D runs them as a file
// or Ctrl-C drops them. Returns the run's code, or 0 when cancelled or
// when the block did not fit in the heap (that error is printed).
int paste_mode(vstr_t *line) {
    tx("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
    vstr_reset(line);
    tv_obj_t failed = TV_OBJ_ABSENT;
    for (;;) {
        int c = raw_rx_chr();
        if (c == CHAR_CTRL_C) {
            tx("\r\n");
            return 0;
        }
        if (c == CHAR_CTRL_D) {
            tx("\r\n");
            break;
        }
        if (failed != TV_OBJ_ABSENT) {
            continue; // the rest of a block that does not fit
        }
        if (!add_byte_protected(line, (uint8_t)c, &failed)) {
            shrink(line);
            continue;
        }
        if (c == '\r') {
            tx("\r\n=== ");
        } else {
            tx_byte((uint8_t)c);
        }
    }
    if (failed != TV_OBJ_ABSENT) {
        tv_obj_print_exception(&tv_plat_print, failed);
        return 0;
    }
    return parse_compile_execute(line, TV_PARSE_FILE_INPUT, kExecFriendly, nullptr);
}

// ---- Raw paste ----

tv_reader_stdin_t raw_paste;

// The next uploaded byte. Ctrl-D ends the upload; Ctrl-C ends it with
// KeyboardInterrupt; every other byte uses up the window, and the last one
// of a window grants the next.
unichar raw_paste_readbyte(void *data) {
    tv_reader_stdin_t *s = static_cast<tv_reader_stdin_t *>(data);
    if (s->eof) {
        return TV_READER_EOF;
    }
    int c = tv_hal_stdin_rx_chr();
    if (c == CHAR_CTRL_D) {
        s->eof = 1;
        tx_byte(0x04);
        return TV_READER_EOF;
    }
    if (c == CHAR_CTRL_C) {
        s->eof = 1;
        tx_byte(0x04);
        tv_obj_exception_t *kbd = &TV_STATE_ROOT(tv_kbd_exception);
        kbd->traceback = const_cast<tv_obj_traceback_t *>(&tv_const_empty_traceback_obj);
        tv_raise(tv_obj_from_ptr(kbd));
    }
    if (--s->window_remain == 0) {
        tx_byte(0x01);
        s->window_remain = s->window_max;
    }
    return (unichar)c;
}

// An upload the compiler stopped reading (a syntax error) is drained up to
// the client's Ctrl-D or Ctrl-C, so its rest is not taken as commands.
void raw_paste_close(void *data) {
    tv_reader_stdin_t *s = static_cast<tv_reader_stdin_t *>(data);
    if (s->eof) {
        return;
    }
    s->eof = 1;
    tx_byte(0x04);
    for (;;) {
        int c = raw_rx_chr();
        if (c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
            return;
        }
    }
}

int raw_paste_upload() {
    tx("R\x01");
    tx_byte(kRawPasteWindow & 0xFF);
    tx_byte(kRawPasteWindow >> 8);
    tx_byte(0x01);
    raw_paste.eof = 0;
    raw_paste.window_max = kRawPasteWindow;
    raw_paste.window_remain = kRawPasteWindow;
    tv_reader_t reader = {&raw_paste, raw_paste_readbyte, raw_paste_close};
    return parse_compile_execute(&reader, TV_PARSE_FILE_INPUT, kExecRawPaste, nullptr);
}

} // namespace

namespace {

constexpr int kStepNext = -1;   // the next prompt
constexpr int kStepBanner = -2; // the banner, then the next prompt

// One prompt of the friendly REPL: a line (or a statement, or a pasted
// block) read and run. Returns kStepNext, kStepBanner, or the code the
// REPL ends with.
int friendly_step(vstr_t *line) {
    unlock_heap();
    vstr_reset(line);
    int ret = protected_readline(line, ">>> ");
    if (ret == CHAR_CTRL_A) {
        tx("\r\n");
        pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
        return 0;
    }
    if (ret == CHAR_CTRL_B) {
        tx("\r\n");
        return kStepBanner;
    }
    if (ret == CHAR_CTRL_C) {
        tx("\r\n");
        return kStepNext;
    }
    if (ret == CHAR_CTRL_D) {
        tx("\r\n");
        return PYEXEC_RESULT_EXIT;
    }
    if (ret == CHAR_CTRL_E) {
        ret = paste_mode(line);
        return (ret & kEndsRepl) ? ret : kStepNext;
    }
    if (line->len == 0) {
        return kStepNext;
    }
    while (tv_repl_continue_with_input(vstr_null_terminated_str(line))) {
        vstr_add_byte(line, '\n');
        ret = protected_readline(line, "... ");
        if (ret == CHAR_CTRL_C) {
            tx("\r\n");
            return kStepNext; // the whole statement is abandoned
        }
        if (ret == CHAR_CTRL_D) {
            break; // run what was typed
        }
    }
    ret = parse_compile_execute(line, TV_PARSE_SINGLE_INPUT, kExecFriendly, nullptr);
    return (ret & kEndsRepl) ? ret : kStepNext;
}

// One command of the raw REPL: bytes collected until Ctrl-D runs them (or
// another control key acts). *failed carries a collection that ran out of
// heap until its Ctrl-D reports it. Returns kStepNext, kStepBanner, or the
// code the REPL ends with.
int raw_step(vstr_t *line, tv_obj_t *failed) {
    int c = raw_rx_chr();
    if (c == CHAR_CTRL_A) {
        if (line->len == 2 && line->buf[0] == CHAR_CTRL_E && line->buf[1] == 'A') {
            int ret = raw_paste_upload();
            if (ret & PYEXEC_RESULT_EXIT) {
                return ret;
            }
            vstr_reset(line);
            tx(">");
            return kStepNext;
        }
        if (line->len == 2 && line->buf[0] == CHAR_CTRL_E) {
            tx_byte('R');
            tx_byte(0x00); // raw paste refused
            vstr_reset(line);
            tx(">");
            return kStepNext;
        }
        return kStepBanner;
    }
    if (c == CHAR_CTRL_B) {
        tx("\r\n");
        pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
        return 0;
    }
    if (c == CHAR_CTRL_C) {
        vstr_reset(line);
        *failed = TV_OBJ_ABSENT;
        return kStepNext;
    }
    if (c == CHAR_CTRL_D) {
        tx("OK");
        if (*failed != TV_OBJ_ABSENT) {
            // An upload the heap could not hold: its error between the markers.
            tx_byte(0x04);
            tv_obj_print_exception(&tv_plat_print, *failed);
            tx_byte(0x04);
            *failed = TV_OBJ_ABSENT;
            vstr_reset(line);
            tx(">");
            return kStepNext;
        }
        if (line->len == 0) {
            tx("\r\n");
            return PYEXEC_RESULT_EXIT;
        }
        int ret = parse_compile_execute(line, TV_PARSE_FILE_INPUT, kExecRaw, nullptr);
        if (ret & kEndsRepl) {
            return ret;
        }
        vstr_reset(line);
        tx(">");
        return kStepNext;
    }
    if (*failed == TV_OBJ_ABSENT && !add_byte_protected(line, (uint8_t)c, failed)) {
        shrink(line);
    }
    return kStepNext;
}

} // namespace

int pyexec_friendly_repl(void) {
    vstr_t line;
    vstr_init(&line, 32);
    for (;;) {
        tx("\r\n");
        tx(supervisor_banner());
        tx("\r\n");
        volatile int ret = kStepNext;
        while (ret == kStepNext) {
            nlr_buf_t nlr;
            if (nlr_push(&nlr) == 0) {
                ret = friendly_step(&line);
                nlr_pop();
            } else {
                // Only the REPL's own bookkeeping can get here (the heap
                // full while a statement grows): report it and go on.
                tv_handle_pending(false);
                tx("\r\n");
                tv_obj_print_exception(&tv_plat_print, tv_obj_from_ptr(nlr.ret_val));
                shrink(&line);
            }
        }
        if (ret != kStepBanner) {
            vstr_clear(&line);
            return ret;
        }
    }
}

int pyexec_raw_repl(void) {
    vstr_t line;
    vstr_init(&line, 32);
    tv_obj_t failed = TV_OBJ_ABSENT;
    for (;;) {
        tx("raw REPL; CTRL-B to exit\r\n");
        vstr_reset(&line);
        tx(">");
        volatile int ret = kStepNext;
        while (ret == kStepNext) {
            nlr_buf_t nlr;
            if (nlr_push(&nlr) == 0) {
                ret = raw_step(&line, &failed);
                nlr_pop();
            } else {
                tv_handle_pending(false);
                shrink(&line);
            }
        }
        if (ret != kStepBanner) {
            vstr_clear(&line);
            return ret;
        }
    }
}
