// Flash devices: byte-addressed read, program and page erase, with the page
// layout and the erased value. NOR rules hold: erase sets a whole page to the
// erased value, programming only clears bits.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <zephyr/device.h>

struct flash_parameters {
    size_t write_block_size;
    uint8_t erase_value;
};

struct flash_pages_info {
    off_t start_offset;
    size_t size;
    uint32_t index;
};

int flash_read(const struct device *dev, off_t offset, void *data, size_t len);
int flash_write(const struct device *dev, off_t offset, const void *data, size_t len);
int flash_erase(const struct device *dev, off_t offset, size_t size); // whole pages only
const struct flash_parameters *flash_get_parameters(const struct device *dev);
size_t flash_get_page_count(const struct device *dev);
int flash_get_page_info_by_idx(const struct device *dev, uint32_t page_index, struct flash_pages_info *info);
int flash_get_page_info_by_offs(const struct device *dev, off_t offset, struct flash_pages_info *info);
int flash_get_size(const struct device *dev, uint64_t *size);
