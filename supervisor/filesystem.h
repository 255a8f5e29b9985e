// The FERROLITE drive: bring-up (mount, or create the first-start drive on a
// blank flash), the delayed flush driven by the supervisor tick, the
// write-protection flags that decide whether Python or the USB host may
// write a FAT volume, and the block-device lock.
#pragma once

#include <stdbool.h>

#include "extmod/vfs_blockdev.h"

// Mounts the drive, creating a fresh one when the flash reads as blank and
// `create_allowed`, or always with `force_create`. False when there is no
// drive afterwards (the board then starts in safe mode).
bool filesystem_init(bool create_allowed, bool force_create);
bool filesystem_present(void);
// Makes the drive the whole mount table and the current volume of the
// running interpreter instance (called whenever an instance starts).
void filesystem_install_mount_table(void);
// The volume holding `path` and the path inside it; the bare root gives the
// drive with the whole path; null when no volume covers it.
fs_user_mount_t *filesystem_for_path(const char *path, const char **path_under_mount);
fs_user_mount_t *filesystem_ferrolite(void); // null when no drive is present

// Commits the drive at once and releases its RAM cache.
void filesystem_flush(void);

// The delayed flush: the tick counts down (timer context), background work commits.
void filesystem_tick(void);
void filesystem_background(void);
// Marks the drive written: the first write after a flush enables the tick.
void filesystem_note_write(void);
// Ends the dirty state after a successful commit, disabling the tick again.
void filesystem_note_flushed(void);

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable);
void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection);
void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection);
void filesystem_set_internal_writable_by_usb(bool usb_writable);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
bool filesystem_is_writable_by_python(fs_user_mount_t *vfs);
bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs);

// Takes the volume's block-device lock: false when it is already taken.
bool blockdev_lock(fs_user_mount_t *vfs);
void blockdev_unlock(fs_user_mount_t *vfs);

// Host tests only: drop the drive and its state (the flash keeps its bytes).
void filesystem_reset_for_tests(void);
