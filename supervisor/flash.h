// The drive's block device: 512-byte blocks over the port's flash region
// (supervisor/internal_flash.h), with a synthesised partition record at
// block 0, a one-page RAM write-back cache (or the region's last page as a
// scratch copy when RAM is short) and the delayed flush. The FAT volume that
// sits on it is set up in supervisor/shared/filesystem.cpp.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "extmod/vfs_blockdev.h"

constexpr uint32_t FLASH_BLOCK_SIZE = 512;

// Makes `vfs` the drive's FAT volume over this device: native functions,
// control requests, partition 1, 512-byte blocks.
void supervisor_flash_init_vfs(fs_user_mount_t *vfs);

// Chooses the flash region at the first call (later calls change nothing);
// false when the board has no usable flash, and every block operation fails.
bool supervisor_flash_init(void);

// Blocks of the disk, the partition record included (flash blocks + 1).
uint32_t supervisor_flash_get_block_count(void);

// Disk reads and writes (block 0 is the partition record): 0 or a negative errno.
int supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count);
int supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count);

// Commits the cached page to the flash, keeping the RAM cache. On failure the
// dirty data stays cached (and the drive stays dirty) for a later flush.
bool supervisor_flash_flush(void);
// Commits the cached page and, when that worked, gives the RAM cache back to
// the outer heap.
bool supervisor_flash_release_cache(void);

// True when every block of the drive reads as erased flash.
bool supervisor_flash_is_blank(void);

// Host tests only: forget the region, the cache and the dirty state (the
// cache's memory is freed), and let only the next `n` cache allocations
// succeed (-1: all).
void supervisor_flash_reset_for_tests(void);
void supervisor_flash_limit_allocations_for_tests(int n);
bool supervisor_flash_has_ram_cache_for_tests(void);
