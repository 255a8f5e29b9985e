// The disk-access layer: drivers register a named disk with its operations,
// and users (the FAT glue, the USB mass-storage class) reach the disk by
// name. Results are 0 or a negative errno; status is a set of DISK_STATUS_ bits.
#pragma once

#include <stdint.h>

#define DISK_STATUS_OK 0x00
#define DISK_STATUS_UNINIT 0x01
#define DISK_STATUS_NOMEDIA 0x02
#define DISK_STATUS_WR_PROTECT 0x04

#define DISK_IOCTL_GET_SECTOR_COUNT 1
#define DISK_IOCTL_GET_SECTOR_SIZE 2
#define DISK_IOCTL_GET_ERASE_BLOCK_SZ 4
#define DISK_IOCTL_CTRL_SYNC 5
#define DISK_IOCTL_CTRL_INIT 6
#define DISK_IOCTL_CTRL_DEINIT 7

struct disk_info;

struct disk_operations {
    int (*init)(struct disk_info *disk);
    int (*status)(struct disk_info *disk);
    int (*read)(struct disk_info *disk, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
    int (*write)(struct disk_info *disk, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
    int (*ioctl)(struct disk_info *disk, uint8_t cmd, void *buff);
};

struct disk_info {
    struct disk_info *next; // the layer's list of registered disks
    const char *name;
    const struct disk_operations *ops;
    const struct device *dev;
};

// Registers `disk` under its name: -EINVAL without a name or operations, or
// when the name is taken.
int disk_access_register(struct disk_info *disk);
int disk_access_unregister(struct disk_info *disk);

// The registered disk's operations by name; -ENODEV for an unknown name, and
// DISK_STATUS_NOMEDIA from disk_access_status.
int disk_access_init(const char *name);
int disk_access_status(const char *name);
int disk_access_read(const char *name, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
int disk_access_write(const char *name, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
int disk_access_ioctl(const char *name, uint8_t cmd, void *buff);
