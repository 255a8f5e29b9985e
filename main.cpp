// main — the run cycle: start-up in its fixed order, boot.py once per
// power-up with its output captured into /boot_out.txt, then the endless
// loop of program runs, the wait for a key or a reload, and the REPL. Every
// run gets a fresh interpreter instance (start_tv / cleanup_after_vm); only
// the run reason, the next-code record, the REPL mode and the saved
// traceback text outlive it.
#include "main.h"

#include <stdio.h>
#include <string.h>

#include "extmod/vfs.h"
#include "lib/fatfs/ff.h"
#include "py/builtin_print.h"
#include "py/errtext.h"
#include "py/malloc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/state.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/os/__init__.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/background_callback.h"
#include "supervisor/banner.h"
#include "supervisor/filesystem.h"
#include "supervisor/interp_instance.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/serial.h"
#include "supervisor/settings.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/tick.h"
#include "supervisor/status_bar.h"
#include "supervisor/status_led.h"
#include "supervisor/usb.h"

// Owned through port_malloc, not by an interpreter instance, which is what lets a record set in
// one run choose the file of the next. free_next_code releases it.
supervisor_next_code_info_t *next_code_configuration = nullptr;
// A port-heap block, replaced or dropped by cleanup_after_vm at the end of a run. It has to live
// outside the interpreter heap to be readable from the next instance.
char *prev_traceback_string = nullptr;
const char *_current_executing_filename = nullptr;

namespace {

// ANSI sequences: erase the whole line, then move the cursor to the first column.
constexpr char kClearLine[] = "\x1b[2K\x1b[0G";
constexpr size_t kBootOutputSize = 512;
constexpr size_t kMinHeapBytes = 2048;    // smaller first areas cannot hold the runtime's start-up objects
constexpr size_t kMinPystackBytes = 1024; // smaller stacks cannot hold a module's frame

const char *const boot_py_filenames[] = {"boot.py", "boot.txt"};
// The order is the priority: maybe_run_list stops at the first name that exists, so code.txt wins
// over code.py when both are on the drive.
const char *const supported_filenames[] = {"code.txt", "code.py", "main.py", "main.txt"};
// Tried only after the plain names have failed; a hit still runs, followed by a warning.
const char *const double_extension_filenames[] = {"code.txt.py",  "code.py.txt", "code.txt.txt", "code.py.py",
                                                  "main.txt.py", "main.py.txt", "main.txt.txt", "main.py.py"};
const char *const repl_filenames[] = {"repl.py"};

bool _vm_is_running = false;
// Room for 32 characters and the NUL; a 40-character type name is cut to its first 32. Empty means
// the last run left no exception object.
char last_exception_type[33]; // the name of the type of the exception that ended the last run

// Copies the name of the exception's type while the instance still exists.
void remember_exception_type(tv_obj_t exception) {
    // Cleared first, so a run without an exception object cannot leave the previous run's name in
    // the status line.
    last_exception_type[0] = 0;
    if (exception != TV_OBJ_ABSENT && tv_obj_is_obj(exception)) {
        const char *name = qstr_str(static_cast<qstr>(tv_obj_get_type(exception)->name));
        size_t len = tv_strnlen(name, sizeof(last_exception_type) - 1);
        memcpy(last_exception_type, name, len);
        last_exception_type[len] = 0;
    }
}

// Lookups through the virtual file system of the running instance; they
// never raise.
bool is_regular_file(const char *name) { return tv_vfs_import_stat(name) == TV_IMPORT_STAT_FILE; }

bool is_directory(const char *path) {
    // The root is accepted without a lookup, so it counts as a directory whatever the file system
    // answers for it.
    return strcmp(path, "/") == 0 || tv_vfs_import_stat(path) == TV_IMPORT_STAT_DIR;
}

// Changes the current directory; false (and no change) when that fails.
bool change_dir(const char *path) {
    if (!is_directory(path)) {
        return false;
    }
    nlr_buf_t nlr;
    // The chdir may raise even after the check above, and start_tv calls this with no handler of
    // its own. The normal path must pop the handler before returning, or the chain would point
    // into a dead stack frame; a raise has already unlinked it when the code arrives at the final
    // return.
    if (nlr_push(&nlr) == 0) {
        common_hal_os_chdir(path);
        nlr_pop();
        return true;
    }
    return false;
}

// pyexec_file's opener: the file reader of the virtual file system.
bool open_drive_file(const char *filename, tv_reader_t *reader) {
    if (!is_regular_file(filename)) {
        return false;
    }
    // Interning the name needs a running instance, so the opener is installed by start_tv and
    // removed by cleanup_after_vm.
    tv_reader_new_file(reader, qstr_from_str(filename));
    return true;
}

// ---- Interpreter instances ----

// The configured size for `env_key` when it is a usable positive integer,
// else the default (also in safe mode, where settings are not consulted).
size_t configured_size(safe_mode_t safe_mode, const char *env_key, size_t default_size, size_t minimum) {
    if (safe_mode != SAFE_MODE_NONE) {
        return default_size;
    }
    tv_int_t value = 0;
    // The value is tested as positive before the cast, because a negative number turned into
    // size_t would be huge and pass the minimum. With a minimum of 2048, a setting of 1024 or -1
    // gives the default and 4096 is taken as it is.
    if (settings_get_int(env_key, &value) == SETTINGS_OK && value > 0 && static_cast<size_t>(value) >= minimum) {
        return static_cast<size_t>(value);
    }
    return default_size;
}

// Brings up a fresh instance; each call is paired with cleanup_after_vm. The sizes are read first
// because they shape the instance, and the steps after the start touch its state, so they cannot
// move above it.
void start_tv(safe_mode_t safe_mode) {
    filesystem_flush();
    size_t pystack = configured_size(safe_mode, "FERROLITE_PYSTACK_SIZE", INTERP_DEFAULT_PYSTACK_BYTES, kMinPystackBytes);
    size_t heap = configured_size(safe_mode, "FERROLITE_HEAP_START_SIZE", INTERP_DEFAULT_HEAP_BYTES, kMinHeapBytes);
    // With no memory for an instance nothing later can work, so the board resets with this reason
    // recorded. run_boot_py then sees SAFE_MODE_NO_HEAP and does not try again at once.
    if (!interp_instance_start(heap, pystack)) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    readline_init0();
    serial_install_printers();
    pyexec_set_file_opener(open_drive_file);
    tv_obj_t path = TV_STATE_ROOT(sys_mutable)[TV_SYS_MUTABLE_PATH];
    // Both lists are emptied before use, and the appends below set the order in which imports
    // search.
    tv_obj_list_clear(path);
    tv_obj_list_append(path, tv_obj_new_qstr(TV_QSTR_));
    tv_obj_list_append(path, tv_obj_new_qstr(TV_QSTR__0x2f_));
    tv_obj_list_append(path, tv_obj_new_qstr(TV_QSTR__0x2f_lib));
    tv_obj_list_clear(tv_obj_from_ptr(&TV_STATE_ROOT(tv_sys_argv_obj)));
    change_dir("/");
    // Set last, so vm_is_running answers true only once the instance is fully prepared.
    _vm_is_running = true;
}

// A printer that only counts, and one that fills a fixed block and never
// writes past it (an object's __str__ may answer differently the second time).
struct bounded_text_t {
    char *buf;
    size_t cap;
    size_t len;
};

void bounded_print_strn(void *data, const char *str, size_t len) {
    bounded_text_t *t = static_cast<bounded_text_t *>(data);
    if (t->buf != nullptr) {
        // Text that does not fit is cut. With cap 10 and len 8, a 5-byte piece has room for 2: two
        // bytes are copied and len becomes 10, after which further pieces copy nothing.
        size_t room = t->cap - t->len;
        memcpy(t->buf + t->len, str, len < room ? len : room);
    }
    t->len = len < t->cap - t->len || t->buf == nullptr ? t->len + len : t->cap;
}

// Prints the exception into a fresh port-heap block: once to learn the
// length, once into the block. The old text is freed only afterwards,
// because the exception may refer to it (a str over the saved traceback).
void save_traceback(tv_obj_t exception) {
    char *old = prev_traceback_string;
    char *volatile block = nullptr; // set between the push and a possible raise
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        bounded_text_t count = {nullptr, SIZE_MAX, 0};
        tv_print_t counter = {&count, bounded_print_strn};
        tv_obj_print_exception(&counter, exception);
        // One byte beyond the counted length is for the NUL; the filler is given only count.len as
        // its cap, so that byte stays free for it.
        block = static_cast<char *>(port_malloc(count.len + 1, false));
        if (block != nullptr) {
            bounded_text_t fill = {block, count.len, 0};
            tv_print_t filler = {&fill, bounded_print_strn};
            tv_obj_print_exception(&filler, exception);
            block[fill.len] = 0;
        }
        nlr_pop();
    } else {
        // Reached when printing raised in either pass. The block is null if the first pass failed,
        // which port_free accepts, and half filled if the second did; either way no partial text
        // is kept.
        port_free(block);
        block = nullptr;
    }
    // Also runs when there was no memory for the block: the saved text is then null rather than
    // the traceback of an older run.
    prev_traceback_string = block;
    port_free(old);
}

// Ends the instance. The argument decides the fate of the saved traceback: TV_OBJ_MARKER leaves it
// untouched, as after the REPL; an absent exception or a reload drops it; anything else replaces
// it. That work comes first because it reads objects that interp_instance_stop takes away.
void cleanup_after_vm(tv_obj_t exception) {
    if (exception != TV_OBJ_MARKER) {
        // A reload is recognised by identity, as the one exception object kept in the interpreter
        // state, so the test must be made while that state is still valid.
        bool reload = exception != TV_OBJ_ABSENT && tv_obj_is_obj(exception) &&
                      tv_obj_to_ptr<void>(exception) == static_cast<void *>(&TV_STATE_ROOT(tv_reload_exception));
        if (exception != TV_OBJ_ABSENT && !reload) {
            save_traceback(exception);
        } else {
            port_free(prev_traceback_string);
            prev_traceback_string = nullptr;
        }
    }
    filesystem_flush();
    // Lowered before the teardown, so code asking vm_is_running during the steps below is already
    // told no.
    _vm_is_running = false;
    // Mounts and queued callbacks are dealt with while the instance still exists; after the stop
    // they could refer to objects in a heap that is gone.
    tv_vfs_umount_heap_mounts();
    background_callback_reset();
    interp_instance_stop();
    pyexec_set_file_opener(nullptr);
}

// Runs the first existing regular file of the list (see supervisor/main.h).
bool maybe_run_list(const char *const *filenames, size_t n) {
    // Reset even when no file is found. The return code is then 0, so run_code_py treats a drive
    // without a program like a successful run, and no exception from an earlier run is seen again.
    _exec_result = pyexec_result_t{0, TV_OBJ_ABSENT, 0, {0}};
    const char *filename = nullptr;
    for (size_t i = 0; i < n; i++) {
        if (is_regular_file(filenames[i])) {
            filename = filenames[i];
            break;
        }
    }
    if (filename == nullptr) {
        _current_executing_filename = nullptr;
        return false;
    }
    // supervisor_execution_status reads this pointer during the run; it is cleared again before
    // the second status update, so that update reports the outcome instead of the name.
    _current_executing_filename = filename;
    serial_write(kClearLine);
    tv_printf(&tv_sys_stdout_print, "%s output:\r\n", filename);
    supervisor_status_bar_update();
    pyexec_file(filename, &_exec_result);
    _current_executing_filename = nullptr;
    supervisor_status_bar_update();
    return true;
}

// ---- boot.py ----

// Compares the captured text with /boot_out.txt and rewrites the file only
// when they differ, so an unchanged boot.py costs no flash write.
void write_boot_output(const vstr_t *captured) {
    fs_user_mount_t *drive = filesystem_ferrolite();
    if (drive == nullptr) {
        return;
    }
    // Static keeps the FatFs object, which can carry a sector buffer, off the stack. The function
    // is therefore not reentrant.
    static FIL file;
    bool unchanged = false;
    if (f_open(&drive->fatfs, &file, "/boot_out.txt", FA_READ) == FR_OK) {
        char *old = static_cast<char *>(m_malloc(captured->len + 1));
        UINT got = 0;
        // One byte more than the captured length is requested, to notice a longer file. With 40
        // captured bytes and a 45-byte file, 41 arrive and the lengths differ; without the extra
        // byte a file that merely begins with the same text would pass as unchanged.
        unchanged = f_read(&file, old, static_cast<UINT>(captured->len + 1), &got) == FR_OK && got == captured->len &&
                    memcmp(old, captured->buf, captured->len) == 0;
        f_close(&file);
        m_free(old);
    }
    if (unchanged) {
        return;
    }
    // Only a missing, unreadable or different file gets here, so an unchanged boot skips this
    // pause as well as the write.
    tv_hal_delay_ms(1000);
    // FA_CREATE_ALWAYS truncates an existing file, so no tail of a longer old text remains.
    if (f_open(&drive->fatfs, &file, "/boot_out.txt", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        UINT written = 0;
        f_write(&file, captured->buf, static_cast<UINT>(captured->len), &written);
        f_close(&file);
    }
    filesystem_flush();
}

void run_boot_py(safe_mode_t safe_mode) {
    // An instance could not be started before, and start_tv would answer another failure with
    // another reset, so trying here could reset the board without end.
    if (safe_mode == SAFE_MODE_NO_HEAP) {
        return;
    }
    // Decides about boot.py and its output file only; the instance and the USB defaults are set up
    // in the other safe modes too.
    bool ok_to_run = filesystem_present() && safe_mode == SAFE_MODE_NONE;
    start_tv(safe_mode);
    // The defaults come before boot.py, so they cannot overwrite anything it selects; usb_init
    // runs only after this function has returned.
    usb_set_defaults();
    if (ok_to_run) {
        supervisor_status_bar_suspend();
        vstr_t *captured = vstr_new(kBootOutputSize);
        // From here on printed text is also captured, so the banner, board ID and UID become part
        // of the file, and a change in any of them causes a rewrite just as changed boot.py output
        // does.
        serial_set_capture(captured);
        // Stays lifted until write_boot_output has finished, since that write must succeed even on
        // a drive that is otherwise protected.
        filesystem_set_ignore_write_protection(filesystem_ferrolite(), true);
        tv_printf(&tv_sys_stdout_print, "%s\nBoard ID:%s\n", supervisor_banner(), SUPERVISOR_BOARD_ID);
        tv_printf(&tv_sys_stdout_print, "UID:");
        uint8_t uid[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
        common_hal_mcu_processor_get_uid(uid);
        for (uint8_t byte : uid) {
            tv_printf(&tv_sys_stdout_print, "%02X", byte);
        }
        tv_printf(&tv_sys_stdout_print, "\n");
        port_boot_info();
        maybe_run_list(boot_py_filenames, TV_ARRAY_SIZE(boot_py_filenames));
        // Capture ends before the text is compared and written. The buffer belongs to the
        // instance, so both steps must also come before cleanup_after_vm.
        serial_set_capture(nullptr);
        supervisor_status_bar_resume();
        write_boot_output(captured);
        filesystem_set_ignore_write_protection(filesystem_ferrolite(), false);
    }
    cleanup_after_vm(_exec_result.exception);
    // The object went with the instance; clearing the reference keeps later code from following a
    // stale pointer.
    _exec_result.exception = TV_OBJ_ABSENT;
}

// ---- Running the program and waiting ----

void free_next_code(void) {
    // The file name and the working directory lie in the same block as the record, so one free
    // releases all three.
    port_free(next_code_configuration);
    next_code_configuration = nullptr;
}

// Runs the next-code file or the first default name; true when anything ran.
bool run_chosen_file(uint8_t *next_code_options) {
    if (next_code_configuration != nullptr) {
        supervisor_next_code_info_t *info = next_code_configuration;
        // Marks the record as used. If the program sets a new one while it runs, that one carries
        // the bit again, and run_code_py can tell it from this one when deciding what to keep.
        info->options &= static_cast<uint8_t>(~SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET);
        *next_code_options = info->options;
        if (info->filename[0] != 0) {
            bool found = false;
            // A working directory that cannot be entered is handled like a missing file: the name
            // is reported as not found and the default names are tried.
            if (info->working_directory == nullptr || change_dir(info->working_directory)) {
                const char *list[] = {info->filename};
                found = maybe_run_list(list, 1);
            }
            if (found) {
                return true;
            }
            // The change of directory may have succeeded although the file was missing, and the
            // default names are relative, so the search for them has to start from the root again.
            change_dir("/");
            serial_write(info->filename);
            serial_write_compressed(TV_ERROR_TEXT(" not found.\r\n"));
        }
    }
    if (maybe_run_list(supported_filenames, TV_ARRAY_SIZE(supported_filenames))) {
        return true;
    }
    if (maybe_run_list(double_extension_filenames, TV_ARRAY_SIZE(double_extension_filenames))) {
        serial_write_compressed(TV_ERROR_TEXT("WARNING: Your code filename has two extensions\r\n"));
        return true;
    }
    return false;
}

// Runs the program once if allowed, then waits for a reload or a key. True tells ferrolite_main to
// run again without a REPL, false to enter the REPL. In safe mode, or with a reload already
// pending, no program is started and only the wait takes place.
bool run_code_py(safe_mode_t safe_mode) {
    bool skip_wait = false;
    bool skip_repl = false;
    uint8_t next_code_options = 0;
    // Starting value for a call that runs nothing: a record not used yet survives, one already
    // used is dropped unless the wait ends in a reload and it is sticky on reload.
    uint8_t stickiness = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    int rc = 0;

    bool run = safe_mode == SAFE_MODE_NONE;
    if (run) {
        filesystem_flush();
        // A pending reload means files may still be changing; the wait loop below holds the run
        // back until autoreload_ready.
        run = !autoreload_pending();
    }
    if (run) {
        start_tv(SAFE_MODE_NONE);
        run_chosen_file(&next_code_options);
        rc = _exec_result.return_code;
        remember_exception_type(_exec_result.exception);
        if ((rc & PYEXEC_RESULT_RELOAD) && supervisor_get_run_reason() == RUN_REASON_AUTO_RELOAD) {
            serial_write_compressed(TV_ERROR_TEXT("\r\nCode stopped by auto-reload. Reloading soon.\r\n"));
        } else {
            serial_write_compressed(TV_ERROR_TEXT("\r\nCode done running.\r\n"));
        }
        _vm_is_running = false;
        cleanup_after_vm(_exec_result.exception);
        _exec_result.exception = TV_OBJ_ABSENT;

        if (rc & PYEXEC_RESULT_RELOAD) {
            // A reload the program asked for runs again at once. An automatic one goes through the
            // wait loop first, so that writes to the drive can settle before the restart.
            skip_wait = supervisor_get_run_reason() != RUN_REASON_AUTO_RELOAD;
            stickiness = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET | SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
        } else if (rc == 0) {
            skip_wait = next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS;
            stickiness = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET | SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
        } else {
            skip_wait = next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR;
            stickiness = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET | SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
        }
        // Overrides the choice made above: an exit goes directly to the REPL without waiting for a
        // key, whatever the reload options say.
        if (rc & PYEXEC_RESULT_EXIT) {
            skip_wait = true;
            skip_repl = false;
        } else {
            // Skipping the wait here means running again at once, so the REPL is skipped with it;
            // otherwise the wait loop decides.
            skip_repl = skip_wait;
        }
    }

    uint32_t color;
    uint32_t blink_count;
    // An equality test, so only a plain exception result gets two blinks; a code with further bits
    // set does not. Safe mode gives three blinks and everything else one.
    if (rc == PYEXEC_RESULT_EXCEPTION) {
        color = 0x300000;
        blink_count = 2;
    } else if (safe_mode != SAFE_MODE_NONE) {
        color = 0x303000;
        blink_count = 3;
    } else {
        color = 0x003000;
        blink_count = 1;
    }
    uint32_t start = supervisor_ticks_ms32();
    bool led_active = false;

    if (!skip_wait) {
        // Each blink takes 400 ms, lit for the first 100, and the series is followed by a 5-second
        // pause. After an exception that is 800 ms of blinking in a cycle of 5800 ms.
        const uint32_t blink_time = 400 * blink_count;
        const uint32_t total_time = blink_time + 5000;
        bool printed_press_any_key = false;
        for (;;) {
            background_callback_run_all();
            // Tested before the keyboard, so a reload that is due wins over a key pressed at the
            // same moment.
            if (autoreload_ready()) {
                stickiness |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
                autoreload_reset();
                skip_repl = true;
                break;
            }
            // While a reload is pending, input is left unread: a stray key must not open the REPL
            // just before the restart.
            if (serial_connected() && serial_bytes_available() > 0 && !autoreload_pending()) {
                char c = serial_read();
                // Code 4 is Ctrl-D and asks for another run; any other key is consumed here and
                // leads to the REPL.
                if (c == 4) {
                    supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
                    skip_repl = true;
                } else {
                    skip_repl = false;
                }
                break;
            }
            if (!printed_press_any_key && serial_connected() && !autoreload_pending()) {
                serial_write(kClearLine);
                if (autoreload_is_enabled()) {
                    serial_write_compressed(TV_ERROR_TEXT(
                        "Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\r\n"));
                } else {
                    serial_write_compressed(TV_ERROR_TEXT("Auto-reload is off.\r\n"));
                }
                if (safe_mode != SAFE_MODE_NONE) {
                    serial_write_compressed(TV_ERROR_TEXT("Running in safe mode! Not running saved code.\r\n"));
                }
                print_safe_mode_message(safe_mode);
                serial_write("\r\n");
                serial_write_compressed(TV_ERROR_TEXT("Press any key to enter the REPL. Use CTRL-D to reload.\r\n"));
                printed_press_any_key = true;
            }
            // Forgets the message once the console disconnects, so the next one to connect sees it
            // again.
            printed_press_any_key = printed_press_any_key && serial_connected();

            uint32_t now = supervisor_ticks_ms32();
            // Unsigned subtraction stays correct when the millisecond counter wraps around.
            uint32_t tick_diff = now - start;
            uint32_t time_to_next_change = 0;
            if (tick_diff < blink_time) {
                // At 430 ms in a two-blink series the phase is 30: the second blink is lit and the
                // next change is 70 ms away. At 530 ms the phase is 130, the LED is dark, and 270
                // ms remain.
                uint32_t phase = tick_diff % 400;
                if (phase < 100) {
                    if (!led_active) {
                        status_led_init();
                        new_status_color(color);
                        led_active = true;
                    }
                    time_to_next_change = 100 - phase;
                } else {
                    if (led_active) {
                        new_status_color(0);
                        status_led_deinit();
                        led_active = false;
                    }
                    time_to_next_change = 400 - phase;
                }
            } else if (tick_diff > total_time) {
                // Starts a new cycle. The time to the next change stays 0, so unless a reload is
                // pending the loop goes round without sleeping and lights the LED.
                start = now;
            } else {
                if (led_active) {
                    new_status_color(0);
                    status_led_deinit();
                    led_active = false;
                }
                time_to_next_change = start + total_time - now;
            }
            // A pending trigger caps the sleep at the rest of its quiet period.
            uint32_t reload_left = autoreload_ms_left();
            if (reload_left != 0 && (time_to_next_change == 0 || reload_left < time_to_next_change)) {
                time_to_next_change = reload_left;
            }
            if (time_to_next_change != 0) {
                // Converts milliseconds to ticks of 1/1024 second, rounded up so the wake-up does
                // not come before the change is due: 100 ms is 102.4 ticks and becomes 103.
                port_interrupt_after_ticks((time_to_next_change * 1024 + 999) / 1000);
                port_idle_until_interrupt();
            }
        }
    }

    // Keeps the record if it was set during the run or is sticky for the way the run ended. After
    // a success the mask is 32 + 4: options of 5 share bit 4 and stay, options of 1 share nothing
    // and are freed.
    if (next_code_configuration != nullptr && (next_code_configuration->options & stickiness) == 0) {
        free_next_code();
    }
    // A key or a reload can end the wait in the middle of a blink, so the LED may still be held
    // here.
    if (led_active) {
        new_status_color(0);
        status_led_deinit();
    }
    return skip_repl;
}

void show_status_once(uint32_t color) {
    status_led_init();
    new_status_color(color);
    status_led_deinit();
}

} // namespace

bool vm_is_running(void) { return _vm_is_running; }

// Both run inside an instance (set_next_code_file's checks): the name is
// taken relative to `dir` made absolute against the current directory.
bool run_cycle_is_file(const char *dir, const char *name) {
    if (dir == nullptr || name[0] == '/') {
        return is_regular_file(name);
    }
    const char *base = common_hal_os_path_abspath(dir);
    size_t len = strlen(base);
    vstr_t path;
    // The 2 covers the separator and the NUL: "/lib" and "a.py" need 4 + 4 + 2 = 10 bytes.
    vstr_init(&path, len + strlen(name) + 2);
    vstr_add_str(&path, base);
    // A base that already ends in a slash, such as the root, gets no second one.
    if (len == 0 || base[len - 1] != '/') {
        vstr_add_byte(&path, '/');
    }
    vstr_add_str(&path, name);
    bool found = is_regular_file(vstr_null_terminated_str(&path));
    vstr_clear(&path);
    return found;
}

bool run_cycle_is_dir(const char *path) { return is_directory(common_hal_os_path_abspath(path)); }

// The status line is written after the run's instance is gone, when the
// exception object and its type (and a runtime qstr of its name) may have
// gone with the heap: the type's name is copied when the run ends.
void supervisor_execution_status(void) {
    static char text[96];
    if (_current_executing_filename != nullptr) {
        serial_write(_current_executing_filename);
        return;
    }
    if ((_exec_result.return_code & PYEXEC_RESULT_EXCEPTION) && _exec_result.exception_line > 0 &&
        last_exception_type[0] != 0) {
        snprintf(text, sizeof(text), "%d@%s %s", _exec_result.exception_line, _exec_result.exception_filename,
                 last_exception_type);
        serial_write(text);
        return;
    }
    serial_write("Done");
}

int ferrolite_main(void) {
    set_safe_mode(port_init());
    // Must precede anything that uses port_malloc, since the pool is set up here.
    port_heap_init();
    serial_early_init();
    serial_install_printers();
    serial_write(kClearLine);
    supervisor_status_bar_init();
    supervisor_status_bar_set_execution_status(supervisor_execution_status);

    if (!filesystem_init(get_safe_mode() == SAFE_MODE_NONE, false)) {
        set_safe_mode(SAFE_MODE_NO_FERROLITE);
    }
    // The wait applies only when no reason for safe mode exists yet, so its answer cannot
    // overwrite one already found.
    if (get_safe_mode() == SAFE_MODE_NONE) {
        set_safe_mode(wait_for_safe_mode_reset());
    }
    serial_write(kClearLine);
    // Read once for the whole session; each later run and REPL uses this same value.
    safe_mode_t safe_mode = get_safe_mode();

    supervisor_set_run_reason(RUN_REASON_STARTUP);
    if (safe_mode == SAFE_MODE_NONE) {
        autoreload_enable();
    }
    // Set before boot.py runs, so these defaults do not undo what it changes.
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);

    run_boot_py(safe_mode);

    usb_init();
    serial_init();
    supervisor_status_bar_request_update(true);

    // Makes the first pass act as if a REPL had just exited, which leads into a program run;
    // simulate_reset suppresses the "soft reboot" message for that pass only.
    int exit_code = PYEXEC_RESULT_EXIT;
    bool simulate_reset = true;
    for (;;) {
        // When the REPL returns with neither bit set, no program is run and the loop goes straight
        // to a new REPL in whatever mode pyexec_mode_kind now names.
        if (exit_code & (PYEXEC_RESULT_EXIT | PYEXEC_RESULT_RELOAD)) {
            bool skip_repl = false;
            do {
                if (!simulate_reset) {
                    serial_write_compressed(TV_ERROR_TEXT("soft reboot\r\n"));
                }
                simulate_reset = false;
                // In raw mode the program is skipped, so whoever drives the raw REPL gets a fresh
                // instance without code.py running first.
                if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
                    break;
                }
                skip_repl = run_code_py(safe_mode);
            } while (skip_repl);
        }
        // The REPL, in the same instance as repl.py.
        filesystem_flush();
        start_tv(safe_mode);
        // Held until the matching resume after cleanup, so that saving a file does not end an
        // interactive session.
        autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
        if (safe_mode == SAFE_MODE_NONE) {
            maybe_run_list(repl_filenames, TV_ARRAY_SIZE(repl_filenames));
        }
        show_status_once(0x303030);
        if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
            supervisor_status_bar_suspend();
            exit_code = pyexec_raw_repl();
            supervisor_status_bar_resume();
        } else {
            _current_executing_filename = "REPL";
            supervisor_status_bar_update();
            exit_code = pyexec_friendly_repl();
            _current_executing_filename = nullptr;
            supervisor_status_bar_update();
        }
        // The marker preserves the last program's traceback, which a REPL session would otherwise
        // erase.
        cleanup_after_vm(TV_OBJ_MARKER);
        show_status_once(0);
        autoreload_resume(AUTORELOAD_SUSPEND_REPL);
        // Gives the next run its reason, replacing the start-up reason or that of an earlier
        // reload.
        supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
    }
    return 0;
}
