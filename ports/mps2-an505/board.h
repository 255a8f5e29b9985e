// The one meeting point of the bare-metal image's pieces outside the port
// hooks: the entry the start-up code calls once RAM is set up.
#pragma once

#include <stdint.h>

// The processor clock, which SysTick counts, and SysTick's registers.
constexpr uint32_t BOARD_CPU_HZ = 25000000;
constexpr uintptr_t BOARD_SYSTICK_LOAD = 0xE000E014;
constexpr uintptr_t BOARD_SYSTICK_VALUE = 0xE000E018;

// Runs the program named on the semihosting command line and returns the
// status the emulation exits with.
int board_main(void);
