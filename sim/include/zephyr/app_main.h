// The firmware's entry point. On the board the RTOS calls the application's
// main() on its main thread; in the host build the launcher owns main(), so
// the stand-in's start-up calls fl_app_main() on the main thread instead.
#pragma once

extern "C" int fl_app_main(void);
