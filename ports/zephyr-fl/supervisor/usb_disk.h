// The mass-storage disk backend: the FERROLITE drive as the USB host sees
// it, registered with the disk-access layer under the name "FERROLITE".
#pragma once

// Registers the disk; 0 or the disk-access layer's negative errno.
int usb_disk_register(void);

// Host tests only: forget the lock and the unsynchronised-change flag; and
// take the disk out of the disk-access layer again (0, or -EINVAL when it
// was not registered).
void usb_disk_reset_for_tests(void);
int usb_disk_unregister_for_tests(void);
