// The firmware's entry point, called by the RTOS on its main thread (see
// <zephyr/app_main.h> for its name in the host build). Until the run cycle
// exists it starts the placeholder echo firmware.
#include <zephyr/app_main.h>

#include "ports/zephyr-fl/placeholder_echo.h"

extern "C" int fl_app_main(void) { return placeholder_echo_main(); }
