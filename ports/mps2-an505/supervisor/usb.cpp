// The emulated board has no USB device: no host is ever connected, and the
// USB workflow's serial ports and drive do not exist here.
#include "supervisor/usb.h"

bool usb_connected(void) { return false; }
