// The firmware's banner, a build-time constant: maker, product and version,
// the build date, the board and its microcontroller; and the version part
// alone (the status line shows it).
#pragma once

#define SUPERVISOR_VERSION "0.1.0"
#define SUPERVISOR_BOARD_ID "nordic_nrf54h20dk"

// "Osterfield Ferrolite 0.1.0 on YYYY-MM-DD; nRF54H20 DK with nrf54h20"
const char *supervisor_banner(void);
const char *supervisor_version(void);
