// Host-side control of the simulated flash devices: what backs them (the
// launcher's flash file, or memory for tests), the strict programming check,
// and injected failures.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zephyr/device.h>

namespace sim {

constexpr size_t kFlashPageSize = 4096;
constexpr size_t kMramSize = 2u << 20;

// Backs `dev` with an open file of `size` bytes (a multiple of the page size),
// or with erased memory; the device becomes ready.
void flash_attach_file(const struct device *dev, int fd, uint64_t size);
void flash_attach_memory(const struct device *dev, uint64_t size);
void flash_detach(const struct device *dev); // not ready any more

// In strict mode, programming a byte that is not erased (to a value other
// than the one it holds) is refused with -EIO, written to the debug console
// and counted, instead of silently clearing bits.
void flash_set_strict(const struct device *dev, bool strict);
uint32_t flash_strict_violations(const struct device *dev);

enum class FlashOp { read, write, erase };
// After `skip` more successful operations of kind `op`, the next `count`
// ones (-1: all) fail with `error` (a negative RTOS errno) and change nothing.
void flash_inject_fault(const struct device *dev, FlashOp op, int skip, int count, int error);
void flash_clear_faults(const struct device *dev);

} // namespace sim
