// The drive's "flash" on the emulated board (supervisor/internal_flash.h): a
// small region of RAM that behaves as NOR flash (erased bytes read 0xff,
// programming only clears bits, erases work on whole pages). It starts
// erased at every boot, so each run sees a freshly made drive; the block
// device and its page cache above it are portable (supervisor/shared/flash.cpp).
#include "supervisor/internal_flash.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "supervisor/port.h"

namespace {

// As large as the host build's drive (the board's 2 MiB MRAM), so programs
// see the same free space.
constexpr uint32_t kDriveBytes = 2u << 20;
constexpr uint32_t kPageSize = 4096;
constexpr uint8_t kErased = 0xff;

__attribute__((section(".drive"))) uint8_t drive[kDriveBytes];
bool erased_at_boot;

bool in_range(uint32_t offset, uint32_t len) { return offset <= kDriveBytes && len <= kDriveBytes - offset; }

} // namespace

bool port_flash_find_region(port_flash_region_t *region) {
    if (!erased_at_boot) {
        memset(drive, kErased, sizeof(drive));
        erased_at_boot = true;
    }
    region->size = kDriveBytes;
    region->page_size = kPageSize;
    region->erase_value = kErased;
    return true;
}

int port_flash_read(uint32_t offset, void *data, uint32_t len) {
    if (!in_range(offset, len)) {
        port_debug_printf("flash read failed: %d\n", -EINVAL);
        return -EINVAL;
    }
    memcpy(data, drive + offset, len);
    return 0;
}

// Programming can only clear bits, as on NOR flash, so a write over data
// that was not erased first shows up as corruption rather than passing.
int port_flash_write(uint32_t offset, const void *data, uint32_t len) {
    if (!in_range(offset, len)) {
        port_debug_printf("flash write failed: %d\n", -EINVAL);
        return -EINVAL;
    }
    const uint8_t *src = static_cast<const uint8_t *>(data);
    for (uint32_t i = 0; i < len; i++) {
        drive[offset + i] &= src[i];
    }
    return 0;
}

int port_flash_erase(uint32_t offset, uint32_t len) {
    if (!in_range(offset, len) || offset % kPageSize != 0 || len % kPageSize != 0) {
        port_debug_printf("Erase of %d failed: %d\n", static_cast<int>(offset), -EINVAL);
        return -EINVAL;
    }
    memset(drive + offset, kErased, len);
    return 0;
}

// One thread and no flash work in interrupt handlers: the lock has nothing
// to exclude.
void port_flash_lock(void) {}

void port_flash_unlock(void) {}

bool port_flash_on_main_thread(void) { return true; }

void port_flash_debug(const char *fmt, ...) {
    char line[160];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    if (n > 0) {
        port_debug_printf("%s", line);
    }
}

void port_flash_reset_for_tests(void) { erased_at_boot = false; }
