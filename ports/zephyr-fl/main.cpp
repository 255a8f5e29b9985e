// The firmware's entry point, called by the RTOS on its main thread (see
// <zephyr/app_main.h> for its name in the host build): the run cycle.
#include <zephyr/app_main.h>

#include "main.h"

extern "C" int fl_app_main(void) { return ferrolite_main(); }
