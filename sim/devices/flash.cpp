// Simulated NOR flash devices of 4 KiB pages: the board's MRAM (in memory,
// wholly taken by fixed partitions) and the external NOR flash that holds the
// drive (the launcher's flash file). Erase sets whole pages to 0xFF;
// programming ANDs the new bytes into the old ones, as NOR cells can only
// lose charge bits until the next erase.
#include <zephyr/drivers/flash.h>

#include <zephyr/kernel.h>
#include <zephyr/sys/errno_values.h>
#include <zephyr/sys/printk.h>

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "sim/devices/device_state.h"
#include "sim/devices/flash_sim.h"

namespace sim {

struct FlashFault {
    int skip = 0;
    int count = 0;
    int error = 0;
};

struct FlashDevice {
    std::mutex m;
    int fd = -1;
    std::vector<uint8_t> memory;
    uint64_t size = 0;
    bool strict = false;
    uint32_t violations = 0;
    FlashFault faults[3];
};

namespace {

constexpr uint8_t kErased = 0xFF;
const flash_parameters parameters = {1, kErased};
const int flash_api_tag = 0;

FlashDevice mram_impl, nor_impl;
sim_device_state mram_state{SimDeviceKind::flash, {false}, &mram_impl};
sim_device_state nor_state{SimDeviceKind::flash, {false}, &nor_impl};

FlashDevice *model(const struct device *dev) {
    // Attaching works on a device that is not ready yet, so bypass the ready check.
    if (dev == nullptr || dev->state == nullptr || dev->state->kind != SimDeviceKind::flash) {
        return nullptr;
    }
    return static_cast<FlashDevice *>(dev->state->impl);
}

FlashDevice *ready_model(const struct device *dev) { return device_impl<FlashDevice>(dev, SimDeviceKind::flash); }

bool in_range(const FlashDevice &f, off_t offset, size_t len) {
    return offset >= 0 && static_cast<uint64_t>(offset) <= f.size && len <= f.size - static_cast<uint64_t>(offset);
}

// Consumes one operation of kind `op` from its injected fault; returns the
// error to report, or 0 to go ahead.
int take_fault(FlashDevice &f, FlashOp op) {
    FlashFault &fault = f.faults[static_cast<int>(op)];
    if (fault.count == 0) {
        return 0;
    }
    if (fault.skip > 0) {
        fault.skip--;
        return 0;
    }
    if (fault.count > 0) {
        fault.count--;
    }
    return fault.error;
}

// A zero-length access touches nothing (its buffer may be null, which
// memcpy must never be given).
bool load(FlashDevice &f, off_t offset, void *data, size_t len) {
    if (len == 0) {
        return true;
    }
    if (f.fd < 0) {
        std::memcpy(data, f.memory.data() + offset, len);
        return true;
    }
    return pread(f.fd, data, len, offset) == static_cast<ssize_t>(len);
}

bool store(FlashDevice &f, off_t offset, const void *data, size_t len) {
    if (len == 0) {
        return true;
    }
    if (f.fd < 0) {
        std::memcpy(f.memory.data() + offset, data, len);
        return true;
    }
    return pwrite(f.fd, data, len, offset) == static_cast<ssize_t>(len);
}

void attach(const struct device *dev, int fd, uint64_t size, bool in_memory) {
    FlashDevice *f = model(dev);
    std::lock_guard<std::mutex> lock(f->m);
    f->fd = fd;
    f->size = size;
    f->memory.assign(in_memory ? size : 0, kErased);
    f->violations = 0;
    for (FlashFault &fault : f->faults) {
        fault = FlashFault{};
    }
    dev->state->ready.store(true);
}

} // namespace

void flash_attach_file(const struct device *dev, int fd, uint64_t size) { attach(dev, fd, size, false); }

void flash_attach_memory(const struct device *dev, uint64_t size) { attach(dev, -1, size, true); }

void flash_detach(const struct device *dev) {
    FlashDevice *f = model(dev);
    std::lock_guard<std::mutex> lock(f->m);
    dev->state->ready.store(false);
    f->fd = -1;
    f->memory.clear();
    f->size = 0;
}

void flash_set_strict(const struct device *dev, bool strict) {
    FlashDevice *f = model(dev);
    std::lock_guard<std::mutex> lock(f->m);
    f->strict = strict;
}

uint32_t flash_strict_violations(const struct device *dev) {
    FlashDevice *f = model(dev);
    std::lock_guard<std::mutex> lock(f->m);
    return f->violations;
}

void flash_inject_fault(const struct device *dev, FlashOp op, int skip, int count, int error) {
    FlashDevice *f = model(dev);
    std::lock_guard<std::mutex> lock(f->m);
    f->faults[static_cast<int>(op)] = FlashFault{skip, count, error};
}

void flash_clear_faults(const struct device *dev) {
    FlashDevice *f = model(dev);
    std::lock_guard<std::mutex> lock(f->m);
    for (FlashFault &fault : f->faults) {
        fault = FlashFault{};
    }
}

// The MRAM is there from power-on; the NOR flash once the launcher gives it a file.
struct MramPowerOn {
    MramPowerOn() { flash_attach_memory(&sim_device_mram10, kMramSize); }
};
MramPowerOn mram_power_on;

} // namespace sim

const struct device sim_device_mram10 = {"mram10", &sim::flash_api_tag, &sim::mram_state};
const struct device sim_device_mx25uw63 = {"mx25uw63", &sim::flash_api_tag, &sim::nor_state};

namespace sim {
namespace {

// The common part of every operation: the device must be ready, the range
// inside it, and an injected fault may claim the operation. `body` then does
// the work with the device locked.
template <class Body>
int checked_op(const struct device *dev, FlashOp op, off_t offset, size_t len, Body body) {
    FlashDevice *f = ready_model(dev);
    if (f == nullptr) {
        return -RTOS_ENODEV;
    }
    std::lock_guard<std::mutex> lock(f->m);
    if (!in_range(*f, offset, len)) {
        return -RTOS_EINVAL;
    }
    if (int err = take_fault(*f, op)) {
        return err;
    }
    return body(*f);
}

} // namespace
} // namespace sim

int flash_read(const struct device *dev, off_t offset, void *data, size_t len) {
    return sim::checked_op(dev, sim::FlashOp::read, offset, len, [&](sim::FlashDevice &f) {
        return sim::load(f, offset, data, len) ? 0 : -RTOS_EIO;
    });
}

int flash_write(const struct device *dev, off_t offset, const void *data, size_t len) {
    return sim::checked_op(dev, sim::FlashOp::write, offset, len, [&](sim::FlashDevice &f) {
        const auto *src = static_cast<const uint8_t *>(data);
        std::vector<uint8_t> cells(len);
        if (!sim::load(f, offset, cells.data(), len)) {
            return -RTOS_EIO;
        }
        for (size_t i = 0; i < len; i++) {
            if (f.strict && cells[i] != sim::kErased && cells[i] != src[i]) {
                f.violations++;
                printk("flash %s: programming non-erased byte at 0x%llx (holds 0x%02x, asked 0x%02x)\n", dev->name,
                       static_cast<unsigned long long>(offset + static_cast<off_t>(i)), cells[i], src[i]);
                return -RTOS_EIO;
            }
            cells[i] &= src[i];
        }
        return sim::store(f, offset, cells.data(), len) ? 0 : -RTOS_EIO;
    });
}

int flash_erase(const struct device *dev, off_t offset, size_t size) {
    if (offset % static_cast<off_t>(sim::kFlashPageSize) != 0 || size % sim::kFlashPageSize != 0) {
        return sim::ready_model(dev) == nullptr ? -RTOS_ENODEV : -RTOS_EINVAL; // whole pages only
    }
    return sim::checked_op(dev, sim::FlashOp::erase, offset, size, [&](sim::FlashDevice &f) {
        std::vector<uint8_t> erased(sim::kFlashPageSize, sim::kErased);
        for (size_t done = 0; done < size; done += sim::kFlashPageSize) {
            if (!sim::store(f, offset + static_cast<off_t>(done), erased.data(), erased.size())) {
                return -RTOS_EIO;
            }
        }
        return 0;
    });
}

const struct flash_parameters *flash_get_parameters(const struct device *dev) { return &sim::parameters; }

size_t flash_get_page_count(const struct device *dev) {
    sim::FlashDevice *f = sim::ready_model(dev);
    if (f == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(f->m);
    return static_cast<size_t>(f->size / sim::kFlashPageSize);
}

int flash_get_page_info_by_idx(const struct device *dev, uint32_t page_index, struct flash_pages_info *info) {
    size_t count = flash_get_page_count(dev);
    if (page_index >= count) {
        return -RTOS_EINVAL;
    }
    info->start_offset = static_cast<off_t>(page_index) * static_cast<off_t>(sim::kFlashPageSize);
    info->size = sim::kFlashPageSize;
    info->index = page_index;
    return 0;
}

int flash_get_page_info_by_offs(const struct device *dev, off_t offset, struct flash_pages_info *info) {
    if (offset < 0) {
        return -RTOS_EINVAL;
    }
    return flash_get_page_info_by_idx(dev, static_cast<uint32_t>(offset / static_cast<off_t>(sim::kFlashPageSize)),
                                      info);
}

int flash_get_size(const struct device *dev, uint64_t *size) {
    sim::FlashDevice *f = sim::ready_model(dev);
    if (f == nullptr) {
        return -RTOS_ENODEV;
    }
    std::lock_guard<std::mutex> lock(f->m);
    *size = f->size;
    return 0;
}
