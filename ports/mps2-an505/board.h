// The one meeting point of the bare-metal image's pieces outside the port
// hooks: the entry the start-up code calls once RAM is set up.
#pragma once

#include <stdint.h>

// Runs the program named on the semihosting command line and returns the
// status the emulation exits with.
int board_main(void);
