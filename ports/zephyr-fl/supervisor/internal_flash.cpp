// The drive's flash on this board (supervisor/internal_flash.h): finds the
// first flash device that no fixed partition covers and that starts with at
// least 64 KiB of equally sized pages, and reads, programs and erases it
// through a flash-area record built for that run of pages. The block device
// and its page cache above this are portable (supervisor/shared/flash.cpp).
#include "supervisor/internal_flash.h"

#include <zephyr/device.h>
#include <zephyr/drivers/flash.h>
#include <zephyr/kernel.h>
#include <zephyr/storage/flash_map.h>
#include <zephyr/sys/errno.h>
#include <zephyr/sys/printk.h>

#include <stdarg.h>

#include "py/misc.h"

namespace {

constexpr size_t kMinUniformBytes = 64 * 1024;
constexpr uint32_t kMinPageSize = 512;
constexpr uint32_t kMaxListedSectors = 10;

// The board's flash devices in the order they are considered: the internal
// MRAM controller, then the external NOR flash on MSPI.
const struct device *const candidates[] = {
    DEVICE_DT_GET(DT_NODELABEL(mram10)),
    DEVICE_DT_GET(DT_NODELABEL(mx25uw63)),
};

struct flash_area dynamic_area;               // id 0, offset 0: the chosen run of pages
const struct flash_area *filesystem_area;     // &dynamic_area once chosen, else null
bool covered[TV_ARRAY_SIZE(candidates)];      // a fixed partition lies on the device
k_tid_t main_thread;
struct k_mutex flash_mutex;
bool mutex_ready;

// Lists one fixed partition and notes which candidate device it lies on.
void list_area(const struct flash_area *fa, void *user_data) {
    (void)user_data;
    printk("%s %p %d dev %p\n", fa->fa_label != nullptr ? fa->fa_label : "-", static_cast<const void *>(fa),
           fa->fa_id, static_cast<const void *>(fa->fa_dev));
    struct flash_sector sectors[kMaxListedSectors];
    uint32_t count = kMaxListedSectors;
    int err = flash_area_get_sectors(fa->fa_id, &count, sectors);
    if (err != 0 && err != -ENOMEM) {
        printk("Unable to get sectors\n");
    } else {
        for (uint32_t i = 0; i < count; i++) {
            printk("  0x%lx 0x%x\n", static_cast<unsigned long>(sectors[i].fs_off),
                   static_cast<unsigned>(sectors[i].fs_size));
        }
    }
    for (size_t i = 0; i < TV_ARRAY_SIZE(candidates); i++) {
        if (candidates[i] == fa->fa_dev) {
            covered[i] = true;
        }
    }
}

// Bytes in the device's leading run of pages of the first page's size: all
// pages when the first and last page agree in size, else up to the first
// page of another size. 0 when the layout cannot be read.
size_t uniform_run(const struct device *dev, size_t pages, uint32_t *page_size) {
    struct flash_pages_info first, last;
    if (flash_get_page_info_by_idx(dev, 0, &first) != 0 ||
        flash_get_page_info_by_idx(dev, static_cast<uint32_t>(pages - 1), &last) != 0) {
        return 0;
    }
    printk("  page 0: %lx %x\n", static_cast<unsigned long>(first.start_offset), static_cast<unsigned>(first.size));
    printk("  page %d: %lx %x\n", static_cast<int>(pages - 1), static_cast<unsigned long>(last.start_offset),
           static_cast<unsigned>(last.size));
    *page_size = static_cast<uint32_t>(first.size);
    size_t run = pages;
    if (last.size != first.size) {
        for (run = 1; run < pages; run++) {
            struct flash_pages_info info;
            if (flash_get_page_info_by_idx(dev, static_cast<uint32_t>(run), &info) != 0 || info.size != first.size) {
                break;
            }
        }
    }
    printk("  %d uniform pages\n", static_cast<int>(run));
    return run * first.size;
}

} // namespace

// Lists the fixed partitions, then takes the first candidate device that is
// ready, has a driver, carries no fixed partition and starts with a uniform
// run of at least 64 KiB; the region is that run from offset 0.
bool port_flash_find_region(port_flash_region_t *region) {
    if (!mutex_ready) {
        k_mutex_init(&flash_mutex);
        mutex_ready = true;
    }
    main_thread = k_current_get();
    if (filesystem_area == nullptr) {
        printk("hello from flash init\n");
        for (bool &c : covered) {
            c = false;
        }
        flash_area_foreach(list_area, nullptr);
        for (size_t i = 0; i < TV_ARRAY_SIZE(candidates) && filesystem_area == nullptr; i++) {
            const struct device *dev = candidates[i];
            printk("flash %p %s\n", static_cast<const void *>(dev), dev->name);
            if (!device_is_ready(dev)) {
                printk("  not ready\n");
                continue;
            }
            if (covered[i]) {
                printk("  covered by flash area\n");
                continue;
            }
            if (dev->api == nullptr) {
                printk("  no api\n");
                continue;
            }
            size_t pages = flash_get_page_count(dev);
            printk("  %d pages\n", static_cast<int>(pages));
            if (pages == 0) {
                continue;
            }
            uint32_t page_size = 0;
            size_t bytes = uniform_run(dev, pages, &page_size);
            if (bytes < kMinUniformBytes) {
                printk("Uniform region too small\n");
                continue;
            }
            printk("setup flash\n");
            dynamic_area = flash_area{0, 0, bytes, dev, nullptr};
            filesystem_area = &dynamic_area;
        }
        if (filesystem_area == nullptr) {
            printk("no flash found for filesystem\n");
            return false;
        }
    }
    struct flash_pages_info first;
    if (flash_get_page_info_by_idx(filesystem_area->fa_dev, 0, &first) != 0) {
        return false;
    }
    uint32_t page_size = static_cast<uint32_t>(first.size);
    region->page_size = page_size < kMinPageSize ? kMinPageSize : page_size;
    region->size = static_cast<uint32_t>(filesystem_area->fa_size);
    region->erase_value = flash_get_parameters(filesystem_area->fa_dev)->erase_value;
    return true;
}

int port_flash_read(uint32_t offset, void *data, uint32_t len) {
    if (filesystem_area == nullptr) {
        return -ENODEV;
    }
    int err = flash_area_read(filesystem_area, offset, data, len);
    if (err != 0) {
        printk("flash read failed: %d\n", err);
        printk("  address %x length %d\n", static_cast<unsigned>(offset), static_cast<int>(len));
    }
    return err;
}

int port_flash_write(uint32_t offset, const void *data, uint32_t len) {
    if (filesystem_area == nullptr) {
        return -ENODEV;
    }
    int err = flash_area_write(filesystem_area, offset, data, len);
    if (err != 0) {
        printk("flash write failed: %d\n", err);
        printk("  address %x length %d\n", static_cast<unsigned>(offset), static_cast<int>(len));
    }
    return err;
}

int port_flash_erase(uint32_t offset, uint32_t len) {
    if (filesystem_area == nullptr) {
        return -ENODEV;
    }
    int err = flash_area_erase(filesystem_area, offset, len);
    if (err != 0) {
        printk("Erase of %d failed: %d\n", static_cast<int>(offset), err);
    }
    return err;
}

void port_flash_lock(void) {
    if (!mutex_ready) {
        k_mutex_init(&flash_mutex);
        mutex_ready = true;
    }
    k_mutex_lock(&flash_mutex, K_FOREVER);
}

void port_flash_unlock(void) { k_mutex_unlock(&flash_mutex); }

bool port_flash_on_main_thread(void) { return main_thread != nullptr && k_current_get() == main_thread; }

void port_flash_debug(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintk(fmt, ap);
    va_end(ap);
}

void port_flash_reset_for_tests(void) {
    filesystem_area = nullptr;
    main_thread = nullptr;
}
