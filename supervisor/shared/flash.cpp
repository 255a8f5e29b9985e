// The drive's block device (supervisor/flash.h). Block 0 is a partition
// record made up on every read; blocks 1..N are the flash region's blocks
// 0..N-1, where the region's last page is kept out of the drive as the
// scratch page. NOR flash only erases whole pages, so writes into a page that
// holds data collect in a one-page cache (RAM from the outer heap, or the
// scratch page when RAM is short) and are committed with one erase. Every
// operation holds the port's flash mutex, so the USB thread and the main
// thread never see a page half committed.
#include "supervisor/flash.h"

#include <errno.h>
#include <string.h>

#include "extmod/vfs_fat.h"
#include "py/misc.h"
#include "supervisor/background_callback.h"
#include "supervisor/filesystem.h"
#include "supervisor/internal_flash.h"
#include "supervisor/port_heap.h"

namespace {

constexpr uint32_t kNoPage = UINT32_MAX; // no page is cached

// Row flags: one byte per block of the cached page.
constexpr uint8_t ROW_HELD = 0x01;   // the block's current content is in the cache (or scratch page)
constexpr uint8_t ROW_DIRTY = 0x02;  // ... and differs from the flash
constexpr uint8_t ROW_ERASED = 0x04; // ... and is all erased bytes: not written back after the erase

bool region_ready;
uint32_t _page_size;
uint32_t _blocks_per_page;
uint32_t _page_mask;
uint32_t _scratch_page_address;
uint32_t _current_page_address = kNoPage;
uint8_t _erase_value;
uint8_t *_row_flags;
uint8_t **flash_cache_table; // _blocks_per_page blocks of 512 bytes, or null
uint8_t block_buffer[FLASH_BLOCK_SIZE]; // for checks and copies, under the mutex
int allocations_left = -1;              // tests: allocations that may still succeed

struct FlashLock {
    FlashLock() { port_flash_lock(); }
    ~FlashLock() { port_flash_unlock(); }
};

void *cache_alloc(size_t size) {
    if (allocations_left == 0) {
        return nullptr;
    }
    if (allocations_left > 0) {
        allocations_left--;
    }
    return port_malloc(size, false);
}

uint32_t flash_block_count() { return region_ready ? _scratch_page_address / FLASH_BLOCK_SIZE : 0; }

bool is_erased(const uint8_t *data) {
    // The first word decides most blocks without a full scan.
    for (uint32_t i = 0; i < 4; i++) {
        if (data[i] != _erase_value) {
            return false;
        }
    }
    for (uint32_t i = 4; i < FLASH_BLOCK_SIZE; i++) {
        if (data[i] != _erase_value) {
            return false;
        }
    }
    return true;
}

bool any_dirty() {
    for (uint32_t row = 0; row < _blocks_per_page; row++) {
        if (_row_flags[row] & ROW_DIRTY) {
            return true;
        }
    }
    return false;
}

void forget_page() {
    _current_page_address = kNoPage;
    memset(_row_flags, 0, _blocks_per_page);
}

void free_ram_cache() {
    if (flash_cache_table == nullptr) {
        return;
    }
    for (uint32_t row = 0; row < _blocks_per_page; row++) {
        port_free(flash_cache_table[row]);
    }
    port_free(flash_cache_table);
    flash_cache_table = nullptr;
}

// Commits a page cached in RAM: fills the rows not held yet from the flash
// (a failed read leaves the page untouched), erases the page and programs
// every row that is not erased. The dirty marks are cleared only when all of
// it worked, so a failed commit is retried in full by the next flush.
bool flush_ram_page() {
    for (uint32_t row = 0; row < _blocks_per_page; row++) {
        if (_row_flags[row] & ROW_HELD) {
            continue;
        }
        if (port_flash_read(_current_page_address + row * FLASH_BLOCK_SIZE, flash_cache_table[row],
                            FLASH_BLOCK_SIZE) != 0) {
            return false;
        }
        _row_flags[row] |= ROW_HELD | (is_erased(flash_cache_table[row]) ? ROW_ERASED : 0);
    }
    if (port_flash_erase(_current_page_address, _page_size) != 0) {
        return false;
    }
    for (uint32_t row = 0; row < _blocks_per_page; row++) {
        if (_row_flags[row] & ROW_ERASED) {
            continue;
        }
        if (port_flash_write(_current_page_address + row * FLASH_BLOCK_SIZE, flash_cache_table[row],
                             FLASH_BLOCK_SIZE) != 0) {
            return false;
        }
    }
    for (uint32_t row = 0; row < _blocks_per_page; row++) {
        _row_flags[row] &= static_cast<uint8_t>(~ROW_DIRTY);
    }
    return true;
}

// Commits a page whose new rows wait in the scratch page: copies the rows
// that were not written into the scratch page too, erases the page and copies
// the whole scratch page back. Until the erase the page is untouched, and
// until the copy back has finished the scratch page holds the complete new
// page, so a failure at any step keeps every row and the next flush starts
// again. Afterwards the page is forgotten: the scratch copy cannot take a
// second write to a row (its bytes are programmed), so the next write to the
// page caches it afresh.
bool flush_scratch_page() {
    for (uint32_t row = 0; row < _blocks_per_page; row++) {
        if (_row_flags[row] & ROW_HELD) {
            continue;
        }
        uint32_t offset = row * FLASH_BLOCK_SIZE;
        if (port_flash_read(_current_page_address + offset, block_buffer, FLASH_BLOCK_SIZE) != 0) {
            return false;
        }
        if (!is_erased(block_buffer) &&
            port_flash_write(_scratch_page_address + offset, block_buffer, FLASH_BLOCK_SIZE) != 0) {
            return false;
        }
        _row_flags[row] |= ROW_HELD;
    }
    if (port_flash_erase(_current_page_address, _page_size) != 0) {
        return false;
    }
    for (uint32_t row = 0; row < _blocks_per_page; row++) {
        uint32_t offset = row * FLASH_BLOCK_SIZE;
        if (port_flash_read(_scratch_page_address + offset, block_buffer, FLASH_BLOCK_SIZE) != 0) {
            return false;
        }
        if (!is_erased(block_buffer) &&
            port_flash_write(_current_page_address + offset, block_buffer, FLASH_BLOCK_SIZE) != 0) {
            return false;
        }
    }
    forget_page();
    return true;
}

// Commits the cached page if it has dirty rows; true when nothing is left
// uncommitted. A page cached without dirty rows is kept (RAM) or dropped
// (scratch: a later write could not program its rows again).
bool flush_locked() {
    if (!region_ready || _current_page_address == kNoPage) {
        return true;
    }
    if (!any_dirty()) {
        if (flash_cache_table == nullptr) {
            forget_page();
        }
        return true;
    }
    return flash_cache_table != nullptr ? flush_ram_page() : flush_scratch_page();
}

void allocate_ram_cache_on_main_thread(void *unused);
background_callback_t allocate_callback;

// Tries to allocate the RAM cache. The outer heap has no lock, so only the
// main thread allocates: another thread (the USB host's writes) asks the
// main thread to do it and meanwhile works through the scratch page.
void allocate_ram_cache() {
    if (flash_cache_table != nullptr) {
        return;
    }
    if (!port_flash_on_main_thread()) {
        background_callback_add(&allocate_callback, allocate_ram_cache_on_main_thread, nullptr);
        return;
    }
    flash_cache_table = static_cast<uint8_t **>(cache_alloc(_blocks_per_page * sizeof(uint8_t *)));
    if (flash_cache_table == nullptr) {
        port_flash_debug("Unable to allocate ram cache table\n");
        return;
    }
    memset(flash_cache_table, 0, _blocks_per_page * sizeof(uint8_t *));
    for (uint32_t row = 0; row < _blocks_per_page; row++) {
        flash_cache_table[row] = static_cast<uint8_t *>(cache_alloc(FLASH_BLOCK_SIZE));
        if (flash_cache_table[row] == nullptr) {
            port_flash_debug("Unable to allocate ram cache pages\n");
            free_ram_cache();
            return;
        }
    }
}

// Background work on the main thread: installs the RAM cache that another
// thread wanted. A page waiting in the scratch page is committed first, so
// the RAM cache always starts without a cached page.
void allocate_ram_cache_on_main_thread(void *unused) {
    TV_UNUSED(unused);
    FlashLock lock;
    if (!region_ready || flash_cache_table != nullptr || !flush_locked()) {
        return;
    }
    allocate_ram_cache();
}

// Makes `page` the cached page, committing the one cached before. With no
// RAM cache the scratch page is erased to receive the page's new rows.
bool switch_page(uint32_t page) {
    if (!flush_locked()) {
        return false;
    }
    allocate_ram_cache();
    if (flash_cache_table == nullptr && port_flash_erase(_scratch_page_address, _page_size) != 0) {
        return false;
    }
    _current_page_address = page;
    memset(_row_flags, 0, _blocks_per_page);
    return true;
}

int read_flash_block(uint8_t *dest, uint32_t block) {
    if (block >= flash_block_count()) {
        port_flash_debug("error reading block %04d\n", static_cast<int>(block));
        return -EIO;
    }
    uint32_t address = block * FLASH_BLOCK_SIZE;
    uint32_t row = (address & ~_page_mask) / FLASH_BLOCK_SIZE;
    if ((address & _page_mask) == _current_page_address && (_row_flags[row] & ROW_HELD)) {
        if (flash_cache_table != nullptr) {
            memcpy(dest, flash_cache_table[row], FLASH_BLOCK_SIZE);
            return 0;
        }
        return port_flash_read(_scratch_page_address + row * FLASH_BLOCK_SIZE, dest, FLASH_BLOCK_SIZE) ? -EIO : 0;
    }
    return port_flash_read(address, dest, FLASH_BLOCK_SIZE) ? -EIO : 0;
}

// Writes one block. A block of another page that reads as erased is
// programmed straight away; otherwise the block's page becomes the cached
// page and the block goes into the cache. In the scratch page a row can be
// stored once only, so a second write to a row commits the page first and
// caches it again.
int write_flash_block(const uint8_t *src, uint32_t block) {
    if (block >= flash_block_count()) {
        port_flash_debug("error writing block %04d\n", static_cast<int>(block));
        return -EIO;
    }
    uint32_t address = block * FLASH_BLOCK_SIZE;
    uint32_t page = address & _page_mask;
    uint32_t row = (address & ~_page_mask) / FLASH_BLOCK_SIZE;
    if (page == _current_page_address && flash_cache_table == nullptr && (_row_flags[row] & ROW_HELD)) {
        if (!flush_locked()) {
            return -EIO;
        }
    }
    if (page != _current_page_address) {
        if (port_flash_read(address, block_buffer, FLASH_BLOCK_SIZE) != 0) {
            return -EIO;
        }
        if (is_erased(block_buffer)) {
            return port_flash_write(address, src, FLASH_BLOCK_SIZE) ? -EIO : 0;
        }
        if (!switch_page(page)) {
            return -EIO;
        }
    }
    _row_flags[row] = ROW_HELD | ROW_DIRTY;
    if (flash_cache_table != nullptr) {
        memcpy(flash_cache_table[row], src, FLASH_BLOCK_SIZE);
        return 0;
    }
    return port_flash_write(_scratch_page_address + row * FLASH_BLOCK_SIZE, src, FLASH_BLOCK_SIZE) ? -EIO : 0;
}

// The partition record in front of the drive: one FAT16 partition from
// block 1 over every flash block. No CHS values are given (FF FF FF), or
// zeros for an empty disk.
void build_partition_record(uint8_t *dest) {
    uint32_t blocks = flash_block_count();
    memset(dest, 0, FLASH_BLOCK_SIZE);
    uint8_t *entry = dest + 446;
    uint8_t chs = blocks != 0 ? 0xFF : 0x00;
    entry[0] = 0x00; // not bootable
    entry[1] = entry[2] = entry[3] = chs;
    entry[4] = 0x06; // FAT16
    entry[5] = entry[6] = entry[7] = chs;
    const uint32_t first = 1;
    for (int i = 0; i < 4; i++) {
        entry[8 + i] = static_cast<uint8_t>(first >> (8 * i));
        entry[12 + i] = static_cast<uint8_t>(blocks >> (8 * i));
    }
    dest[510] = 0x55;
    dest[511] = 0xAA;
}

bool flash_ioctl(uint32_t request, uint32_t arg, int32_t *result) {
    TV_UNUSED(arg);
    switch (request) {
    case BDEV_OP_INIT:
        *result = supervisor_flash_init() ? 0 : -ENODEV;
        return true;
    case BDEV_OP_DEINIT:
    case BDEV_OP_SYNC:
        *result = supervisor_flash_flush() ? 0 : -EIO;
        return true;
    case BDEV_OP_BLOCK_COUNT:
        *result = static_cast<int32_t>(supervisor_flash_get_block_count());
        return true;
    case BDEV_OP_BLOCK_SIZE:
        *result = FLASH_BLOCK_SIZE;
        return true;
    default:
        return false;
    }
}

constexpr tv_vfs_native_blockdev_t flash_blockdev = {
    supervisor_flash_read_blocks,
    supervisor_flash_write_blocks,
    flash_ioctl,
};

} // namespace

void supervisor_flash_init_vfs(fs_user_mount_t *vfs) {
    vfs->blockdev.flags |= BLOCKDEV_FLAG_FAT_VOLUME | BLOCKDEV_FLAG_NATIVE | BLOCKDEV_FLAG_HAVE_IOCTL;
    vfs->blockdev.block_size = FLASH_BLOCK_SIZE;
    vfs->blockdev.native = &flash_blockdev;
    vfs->fatfs.drv = vfs;
    vfs->base.type = &tv_type_vfs_fat;
    vfs->fatfs.diskio = nullptr; // the global disk_* callbacks
    vfs->fatfs.part = 1;
}

// Chooses the region once. Its last page is the scratch page; the row flags
// are allocated here, on the main thread, for the life of the firmware.
bool supervisor_flash_init(void) {
    FlashLock lock;
    if (region_ready) {
        return true;
    }
    port_flash_region_t region;
    if (!port_flash_find_region(&region) || region.page_size % FLASH_BLOCK_SIZE != 0 ||
        region.size < 2 * region.page_size) {
        return false;
    }
    _page_size = region.page_size;
    _blocks_per_page = _page_size / FLASH_BLOCK_SIZE;
    _page_mask = 0u - _page_size;
    _erase_value = region.erase_value;
    port_flash_debug("  erase page size %d\n", static_cast<int>(_page_size));
    port_flash_debug("  blocks per page %d\n", static_cast<int>(_blocks_per_page));
    _row_flags = static_cast<uint8_t *>(port_malloc(_blocks_per_page, false));
    if (_row_flags == nullptr) {
        port_flash_debug("Unable to allocate row flags (%d bytes)\n", static_cast<int>(_blocks_per_page));
        return false;
    }
    memset(_row_flags, 0, _blocks_per_page);
    _scratch_page_address = region.size - _page_size;
    _current_page_address = kNoPage;
    region_ready = true;
    return true;
}

uint32_t supervisor_flash_get_block_count(void) {
    FlashLock lock;
    return flash_block_count() + 1;
}

int supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count) {
    FlashLock lock;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t *to = dest + i * FLASH_BLOCK_SIZE;
        if (block + i == 0) {
            build_partition_record(to);
        } else if (int err = read_flash_block(to, block + i - 1)) {
            return err;
        }
    }
    return 0;
}

// Block 0 cannot be changed: one block written there is accepted and
// ignored (systems rewrite the partition record now and then), more fail.
int supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count) {
    if (block == 0) {
        return count == 1 ? 0 : -EIO;
    }
    FlashLock lock;
    filesystem_note_write();
    for (uint32_t i = 0; i < count; i++) {
        if (int err = write_flash_block(src + i * FLASH_BLOCK_SIZE, block + i - 1)) {
            return err;
        }
    }
    return 0;
}

bool supervisor_flash_flush(void) {
    FlashLock lock;
    if (!flush_locked()) {
        return false;
    }
    filesystem_note_flushed();
    return true;
}

bool supervisor_flash_release_cache(void) {
    FlashLock lock;
    if (!flush_locked()) {
        return false; // the dirty rows stay in the cache
    }
    filesystem_note_flushed();
    if (flash_cache_table != nullptr) {
        free_ram_cache();
        forget_page();
    }
    return true;
}

// Reads every block of the drive (through the cache); true when all of them
// hold only erased bytes, so that nothing could be lost by formatting.
bool supervisor_flash_is_blank(void) {
    FlashLock lock;
    uint32_t blocks = flash_block_count();
    if (blocks == 0) {
        return false;
    }
    for (uint32_t block = 0; block < blocks; block++) {
        if (read_flash_block(block_buffer, block) != 0 || !is_erased(block_buffer)) {
            return false;
        }
    }
    return true;
}

void supervisor_flash_reset_for_tests(void) {
    FlashLock lock;
    free_ram_cache();
    port_free(_row_flags);
    _row_flags = nullptr;
    region_ready = false;
    _current_page_address = kNoPage;
    allocations_left = -1;
    port_flash_reset_for_tests();
}

void supervisor_flash_limit_allocations_for_tests(int n) {
    FlashLock lock;
    allocations_left = n;
}

bool supervisor_flash_has_ram_cache_for_tests(void) {
    FlashLock lock;
    return flash_cache_table != nullptr;
}
