// The console: the channel layer (serial_...) that fans output out to the
// console channel the port provides and takes input from it, and the
// interpreter-facing primitives (tv_hal_...) built on it: raw and line-end
// converting output, blocking input, the interrupt character, and the hook
// that captures output into a buffer (boot.py's output, kept by the run cycle).
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "py/errtext.h"
#include "py/vstr.h"

// One console channel (the USB serial console on the board). Every member
// is called on the main thread.
struct serial_channel_t {
    // The host has the channel open.
    bool (*connected)(void);
    // Received bytes waiting to be read.
    size_t (*bytes_available)(void);
    // The next received byte; only called after bytes_available said one is there.
    int (*read)(void);
    // Sends every byte (waits for room; drops them when nobody listens).
    void (*write)(const char *text, size_t len);
    // True once no byte will ever arrive again (the host build's --run when
    // its standard input has ended); may be null.
    bool (*input_ended)(void);
    // The host edits and echoes whole lines itself and ends them with LF
    // (the host build's --run on a terminal or a pipe): input() reads a
    // plain line instead of running the line editor.
    bool host_edits_lines;
};

// ---- Channel layer ----

// Once only: the board and port hooks that must run before any output.
void serial_early_init(void);
// Fetches the console channel from the port (port_serial_init); until then,
// or when the port has none, output is dropped and no input arrives.
void serial_init(void);
// Replaces the console channel (null: none); serial_init uses it, and so do
// tests with a fake terminal.
void serial_set_channel(const serial_channel_t *channel);
const serial_channel_t *serial_get_channel(void);
// The port's console channel, or null when the console is disabled.
const serial_channel_t *port_serial_init(void);

bool serial_connected(void);
size_t serial_bytes_available(void);
// One byte, or 0xFF when no channel has one.
int serial_read(void);
// True when the console's input has ended for good and nothing is waiting.
bool serial_input_ended(void);
void serial_write(const char *text);
// Writes length bytes to every enabled channel; returns length.
size_t serial_write_substring(const char *text, size_t length);
// Turn writes to the serial channel or to the display terminal off or on;
// each returns the previous value and is used in set/restore pairs.
bool serial_console_write_disable(bool disabled);
bool serial_display_write_disable(bool disabled);

// ---- Interpreter-facing primitives ----

// The byte that interrupts running code (3, Ctrl-C, while user code runs),
// -1 for none. Written by the main thread, read by the receive interrupt.
extern int tv_interrupt_char;
void tv_hal_set_interrupt_char(int c);
int tv_hal_get_interrupt_char(void);
// True when the interpreter has an exception pending (after Ctrl-C, say).
bool tv_hal_is_interrupted(void);

// The raw output primitive: appends to the capture buffer when one is set,
// then writes to the console. Returns the count written.
size_t tv_hal_stdout_tx_strn(const char *str, size_t len);
void tv_hal_stdout_tx_str(const char *str);
// As tv_hal_stdout_tx_strn, but every LF not preceded by CR within this
// call gets a CR written before it.
void tv_hal_stdout_tx_strn_cooked(const char *str, size_t len);
// Blocks until a console byte arrives, running background work and raising
// a pending exception (KeyboardInterrupt after Ctrl-C) meanwhile; raises
// EOFError when the console's input has ended for good.
int tv_hal_stdin_rx_chr(void);
// The same, but the end of the console's input answers -1 instead of raising.
int serial_rx_chr_or_end(void);
// The stream protocol's read-poll bit.
#define SERIAL_POLL_READ (0x0001)
// Answers SERIAL_POLL_READ, when asked, exactly when a console byte is
// waiting; no other poll bit is ever answered.
uintptr_t tv_hal_stdio_poll(uintptr_t flags);

// Output capture: while a buffer is set, every output byte is also appended
// to it, up to SERIAL_CAPTURE_LIMIT bytes; what does not fit ends the
// capture with a "[truncated due to length]" line. Null ends a capture.
#define SERIAL_CAPTURE_LIMIT (512)
void serial_set_capture(vstr_t *buffer);
vstr_t *serial_get_capture(void);

// Writes one stored message text through the sys.stdout printer, so that it
// is line-end converted and captured like any other output.
void serial_write_compressed(tv_rom_error_text_t message);

// The printer that writes through tv_hal_stdout_tx_strn_cooked: the console
// printer for tv_plat_print and tv_sys_stdout_print.
void serial_cooked_print_strn(void *data, const char *str, size_t len);
// Points tv_plat_print and tv_sys_stdout_print at the console.
void serial_install_printers(void);
