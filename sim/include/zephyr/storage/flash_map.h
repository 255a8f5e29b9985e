// Flash areas: the board's fixed partitions, each a named range of one flash
// device, with reads, writes and erases relative to the area's start.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <zephyr/device.h>

struct flash_area {
    uint8_t fa_id;
    off_t fa_off;
    size_t fa_size;
    const struct device *fa_dev;
    const char *fa_label;
};

struct flash_sector {
    off_t fs_off;
    size_t fs_size;
};

typedef void (*flash_area_cb_t)(const struct flash_area *fa, void *user_data);

int flash_area_open(uint8_t id, const struct flash_area **fa); // 0 or -ENOENT
void flash_area_close(const struct flash_area *fa);
int flash_area_read(const struct flash_area *fa, off_t off, void *dst, size_t len);
int flash_area_write(const struct flash_area *fa, off_t off, const void *src, size_t len);
int flash_area_erase(const struct flash_area *fa, off_t off, size_t len);
// Fills up to *count sectors of the area and stores how many were filled;
// -ENOMEM when the area has more sectors than fitted.
int flash_area_get_sectors(int id, uint32_t *count, struct flash_sector *sectors);
void flash_area_foreach(flash_area_cb_t cb, void *user_data);
static inline const struct device *flash_area_get_device(const struct flash_area *fa) { return fa->fa_dev; }
