// The bare-metal image's pieces that meet outside the port hooks: the entry
// the start-up code calls once RAM is set up, and the tick handler's state.
#pragma once

#include <stdint.h>

// Runs the program named on the semihosting command line and returns the
// status the emulation exits with.
int board_main(void);
