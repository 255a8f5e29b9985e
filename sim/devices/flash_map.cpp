// The board's fixed flash partitions. They cover the whole MRAM (boot image,
// application image, settings storage); the external NOR flash has none, so
// the drive may take it.
#include <zephyr/storage/flash_map.h>

#include <zephyr/drivers/flash.h>
#include <zephyr/sys/errno_values.h>

#include "sim/devices/flash_sim.h"

namespace {

// Finds partitions by id in one constant table and turns offsets relative to a partition into
// offsets on its device. A read, write or erase is first checked against the partition's own
// bounds, so it cannot spill into a neighbour; the flash driver then checks the device range and,
// for erases, page alignment. The table is constant, so no lock is needed and the pointers handed
// out stay valid without being released.
const flash_area board_areas[] = {
    {0, 0x000000, 0x010000, &sim_device_mram10, "boot_partition"},
    {1, 0x010000, 0x170000, &sim_device_mram10, "slot0_partition"},
    {2, 0x180000, 0x080000, &sim_device_mram10, "storage_partition"},
};
static_assert(0x180000 + 0x080000 == sim::kMramSize, "the partitions cover the MRAM");

const flash_area *find(int id) {
    for (const flash_area &fa : board_areas) {
        if (fa.fa_id == id) {
            return &fa;
        }
    }
    return nullptr;
}

// Compares len with the space left instead of adding off and len, so a huge len cannot wrap past
// the check. In the 0x80000-byte storage partition, off 0x7F000 leaves 0x1000 bytes, so len 0x2000
// is refused.
bool in_area(const flash_area *fa, off_t off, size_t len) {
    return off >= 0 && static_cast<size_t>(off) <= fa->fa_size && len <= fa->fa_size - static_cast<size_t>(off);
}

} // namespace

int flash_area_open(uint8_t id, const struct flash_area **fa) {
    const flash_area *area = find(id);
    if (area == nullptr) {
        return -RTOS_ENOENT;
    }
    *fa = area;
    return 0;
}

void flash_area_close(const struct flash_area *fa) { (void)fa; }

int flash_area_read(const struct flash_area *fa, off_t off, void *dst, size_t len) {
    if (!in_area(fa, off, len)) {
        return -RTOS_EINVAL;
    }
    return flash_read(fa->fa_dev, fa->fa_off + off, dst, len);
}

int flash_area_write(const struct flash_area *fa, off_t off, const void *src, size_t len) {
    if (!in_area(fa, off, len)) {
        return -RTOS_EINVAL;
    }
    return flash_write(fa->fa_dev, fa->fa_off + off, src, len);
}

int flash_area_erase(const struct flash_area *fa, off_t off, size_t len) {
    if (!in_area(fa, off, len)) {
        return -RTOS_EINVAL;
    }
    return flash_erase(fa->fa_dev, fa->fa_off + off, len);
}

int flash_area_get_sectors(int id, uint32_t *count, struct flash_sector *sectors) {
    const flash_area *fa = find(id);
    if (fa == nullptr) {
        return -RTOS_ENOENT;
    }
    uint32_t total = static_cast<uint32_t>(fa->fa_size / sim::kFlashPageSize);
    // On entry *count is the capacity of sectors, on return the number filled. The storage
    // partition has 0x80000 / 4096 = 128 sectors: a capacity of 100 gets the first 100 and
    // -RTOS_ENOMEM.
    uint32_t filled = total < *count ? total : *count;
    for (uint32_t i = 0; i < filled; i++) {
        // Sector offsets count from the partition's start, as the flash_area calls expect.
        sectors[i].fs_off = static_cast<off_t>(i * sim::kFlashPageSize);
        sectors[i].fs_size = sim::kFlashPageSize;
    }
    *count = filled;
    return filled < total ? -RTOS_ENOMEM : 0;
}

void flash_area_foreach(flash_area_cb_t cb, void *user_data) {
    for (const flash_area &fa : board_areas) {
        cb(&fa, user_data);
    }
}
