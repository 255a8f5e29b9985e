// Arm semihosting: the debugger's (here QEMU's) services a bare-metal
// program reaches through `bkpt 0xAB`. The port uses it for its console,
// for reading the program file from the host and for its exit status.
// Every call blocks until the host has answered.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Copies the host's command line (the words after -semihosting-config
// arg=...) into buf, NUL-terminated; false when it does not fit or the host
// has none.
bool semihosting_get_cmdline(char *buf, size_t size);

// Opens a host file for reading in binary mode: a handle, or -1.
int semihosting_open_read(const char *path);
// The length of an open file in bytes, or -1.
long semihosting_file_length(int handle);
// Reads up to len bytes; returns the number read (0 at the end), or -1.
long semihosting_read(int handle, void *buf, size_t len);
void semihosting_close(int handle);

// Reads up to len bytes of the host's standard input: the number read (0
// once it has ended), or -1. Blocks until the host has some.
long semihosting_read_stdin(void *buf, size_t len);

// Writes len bytes to the host's standard output or standard error,
// unchanged. False when the host took fewer than all of them.
bool semihosting_write_stdout(const char *buf, size_t len);
bool semihosting_write_stderr(const char *buf, size_t len);

// Ends the emulation; status becomes the emulator's exit status.
[[noreturn]] void semihosting_exit(int status);
