// Host-side control of the simulated debug console (used by the launcher and
// by tests; the firmware only sees printk).
#pragma once

void sim_debug_log_set_fd(int fd);
int sim_debug_log_fd();
