// PLACEHOLDER firmware, until the run cycle exists (it goes away with it):
// brings up the port and the USB console and echoes what it receives.
#pragma once

// Control bytes the placeholder acts on instead of echoing them.
constexpr unsigned char kPlaceholderStatus = 0x02; // Ctrl-B: print the banner again
constexpr unsigned char kPlaceholderReboot = 0x12; // Ctrl-R: warm reboot through reset_cpu()
constexpr unsigned char kPlaceholderFlood = 0x0F;  // Ctrl-O: write kPlaceholderFloodSize bytes of output
constexpr unsigned kPlaceholderFloodSize = 1u << 20;

int placeholder_echo_main(void);
