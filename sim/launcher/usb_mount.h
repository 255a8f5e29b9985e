// The USB host's view of the drive: a FUSE file system at the --usb-mount
// folder with one file, disk.img, the whole disk the firmware's mass-storage
// class serves. It runs inside the launcher's poll loop with the low-level
// FUSE API (no thread of its own); block requests go to the firmware child
// over the USB link, one at a time, and wait while the firmware restarts.
#pragma once

#include <string>

namespace launcher {

// Mounts the file system at `dir`; on failure returns false with `error`
// saying why (no /dev/fuse, a mount that failed).
bool usb_mount_start(const std::string &dir, std::string &error);
// Unmounts, if mounted. Safe to call more than once.
void usb_mount_stop();
bool usb_mount_active();
// The FUSE channel to poll for requests, or -1.
int usb_mount_fuse_fd();
// Reads and handles the requests the kernel has sent.
void usb_mount_fuse_readable();

// The new firmware child's end of the USB link (-1 when it has ended).
void usb_mount_set_link(int fd);
int usb_mount_link_fd();
// Messages the child sent on its own (a disk served or withdrawn).
void usb_mount_link_readable();
// Carries out the waiting block requests the child can take now, and fails
// those that waited too long; returns the poll timeout until the next expiry
// (-1 for none).
int usb_mount_work();

} // namespace launcher
