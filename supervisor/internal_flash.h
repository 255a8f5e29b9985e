// What a port provides beneath the drive's block device (supervisor/shared/
// flash.cpp): the choice of a flash region for the drive, byte reads, writes
// and page erases inside it, the mutex that serialises block operations, and
// the debug console for diagnostics. The port implements these on its flash
// driver (ports/zephyr-fl/supervisor/internal_flash.cpp).
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// The region chosen for the drive: its size in bytes (whole pages of
// `page_size` bytes each) and the value of an erased byte.
struct port_flash_region_t {
    uint32_t size;
    uint32_t page_size;
    uint8_t erase_value;
};

// Looks for a flash region for the drive and describes it; false when the
// board has none. Writes its findings to the debug console.
bool port_flash_find_region(port_flash_region_t *region);

// Reads, programs and erases inside the chosen region (offsets relative to its
// start). Each answers 0 or a negative errno and writes a diagnostic on failure.
int port_flash_read(uint32_t offset, void *data, uint32_t len);
int port_flash_write(uint32_t offset, const void *data, uint32_t len);
int port_flash_erase(uint32_t offset, uint32_t len);

// The mutex around every block operation, waited on without limit. It may be
// taken again by the thread that holds it.
void port_flash_lock(void);
void port_flash_unlock(void);

// True on the thread that brought the drive up (the main thread). The outer
// heap has no lock, so only that thread may allocate the page cache.
bool port_flash_on_main_thread(void);

// printf-style output to the debug console.
void port_flash_debug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Host tests only: forget the chosen region, so the next search runs again.
void port_flash_reset_for_tests(void);
