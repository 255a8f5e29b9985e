// System reboot. On the simulated board a warm reboot ends the firmware
// process and the launcher starts a fresh one over the same flash file.
#pragma once

#define SYS_REBOOT_WARM 0
#define SYS_REBOOT_COLD 1

[[noreturn]] void sys_reboot(int type);
