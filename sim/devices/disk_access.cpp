// The disk-access layer: a list of named disks and the by-name calls that
// forward to each disk's operations. The list is guarded by its own mutex;
// a disk's operations run on the caller's thread.
#include <zephyr/storage/disk_access.h>

#include <zephyr/sys/errno_values.h>

#include <cstring>
#include <mutex>

namespace {

// Keeps registered disks in a linked list threaded through the callers' own records. Each by-name
// call finds its record under the mutex, releases it, and then runs the disk's operation if one is
// set. Without an operation, init and status report success, while read, write and ioctl return
// -RTOS_ENOTSUP.
std::mutex list_mutex;
disk_info *disks = nullptr;

// The caller must hold list_mutex. Registration already does, and std::mutex cannot be locked
// twice by one thread.
disk_info *find_locked(const char *name) {
    for (disk_info *d = disks; d != nullptr; d = d->next) {
        if (std::strcmp(d->name, name) == 0) {
            return d;
        }
    }
    return nullptr;
}

disk_info *find(const char *name) {
    if (name == nullptr) {
        return nullptr;
    }
    // The lock ends on return, so a disk's operation may itself call this layer without deadlock.
    std::lock_guard<std::mutex> lock(list_mutex);
    return find_locked(name);
}

} // namespace

int disk_access_register(struct disk_info *disk) {
    if (disk == nullptr || disk->name == nullptr || disk->ops == nullptr) {
        return -RTOS_EINVAL;
    }
    std::lock_guard<std::mutex> lock(list_mutex);
    // Checked under the same lock as the insertion, so two threads cannot both register one name.
    if (find_locked(disk->name) != nullptr) {
        return -RTOS_EINVAL;
    }
    // The record itself is linked, not a copy, so it must stay alive until it is unregistered.
    disk->next = disks;
    disks = disk;
    return 0;
}

int disk_access_unregister(struct disk_info *disk) {
    std::lock_guard<std::mutex> lock(list_mutex);
    // p points at the link leading to the current record, so removing the head needs no separate
    // case.
    for (disk_info **p = &disks; *p != nullptr; p = &(*p)->next) {
        if (*p == disk) {
            *p = disk->next;
            disk->next = nullptr;
            return 0;
        }
    }
    return -RTOS_EINVAL;
}

int disk_access_init(const char *name) {
    disk_info *d = find(name);
    if (d == nullptr) {
        return -RTOS_ENODEV;
    }
    return d->ops->init != nullptr ? d->ops->init(d) : 0;
}

int disk_access_status(const char *name) {
    disk_info *d = find(name);
    if (d == nullptr) {
        // An unknown name is reported as a missing medium, not as a negative error.
        return DISK_STATUS_NOMEDIA;
    }
    return d->ops->status != nullptr ? d->ops->status(d) : DISK_STATUS_OK;
}

int disk_access_read(const char *name, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector) {
    disk_info *d = find(name);
    if (d == nullptr) {
        return -RTOS_ENODEV;
    }
    return d->ops->read != nullptr ? d->ops->read(d, data_buf, start_sector, num_sector) : -RTOS_ENOTSUP;
}

int disk_access_write(const char *name, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector) {
    disk_info *d = find(name);
    if (d == nullptr) {
        return -RTOS_ENODEV;
    }
    return d->ops->write != nullptr ? d->ops->write(d, data_buf, start_sector, num_sector) : -RTOS_ENOTSUP;
}

int disk_access_ioctl(const char *name, uint8_t cmd, void *buff) {
    disk_info *d = find(name);
    if (d == nullptr) {
        return -RTOS_ENODEV;
    }
    return d->ops->ioctl != nullptr ? d->ops->ioctl(d, cmd, buff) : -RTOS_ENOTSUP;
}
