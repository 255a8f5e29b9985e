// serial_write_compressed (supervisor/serial.h): a stored message text
// decoded into the sys.stdout printer, which converts line ends and feeds
// the boot.py capture like any other output.
#include "py/builtin_print.h"
#include "py/print.h"
#include "supervisor/serial.h"

void serial_write_compressed(tv_rom_error_text_t message) { tv_cprintf(&tv_sys_stdout_print, message); }
