// The port side of the console channel beyond port_serial_init
// (supervisor/serial.h): what only the host build's entry points choose.
#pragma once

// The host build's --run: the host edits and echoes lines itself, and once
// it has stopped sending for good (its stdin ended) the console's input has
// ended (reads raise EOFError). Call before port_serial_init.
void port_serial_set_run_mode(bool on);
