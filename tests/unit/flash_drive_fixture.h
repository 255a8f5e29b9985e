// The drive's flash for the block-device and bring-up tests: the external NOR
// flash in memory with the strict programming check on (any attempt to
// program bytes that are not erased fails the test), the block device and the
// drive's state reset around every test, and helpers to see the raw flash.
#pragma once

#include <gtest/gtest.h>

#include <zephyr/drivers/flash.h>

#include <cstring>
#include <vector>

#include "sim/devices/flash_sim.h"
#include "supervisor/filesystem.h"
#include "supervisor/flash.h"

namespace flashtest {

inline const struct device *const nor = DEVICE_DT_GET(DT_NODELABEL(mx25uw63));
constexpr uint32_t kPage = 4096;
constexpr uint32_t kBlocksPerPage = kPage / 512;

class Drive : public ::testing::Test {
protected:
    uint32_t pages = 16; // 64 KiB: the smallest region the drive accepts

    void SetUp() override {}

    // Attaches a flash of `n` erased pages and resets the drive's state.
    void attach(uint32_t n) {
        pages = n;
        supervisor_flash_reset_for_tests();
        filesystem_reset_for_tests();
        sim::flash_attach_memory(nor, uint64_t{n} * kPage);
        sim::flash_set_strict(nor, true);
    }

    void TearDown() override {
        EXPECT_EQ(sim::flash_strict_violations(nor), 0u) << "programmed bytes that were not erased";
        sim::flash_clear_faults(nor);
        sim::flash_set_strict(nor, false);
        supervisor_flash_reset_for_tests();
        filesystem_reset_for_tests();
        sim::flash_detach(nor);
    }

    // Flash blocks of the drive (the disk has one block more: the partition record).
    uint32_t flash_blocks() const { return (pages - 1) * kBlocksPerPage; }

    std::vector<uint8_t> raw(uint32_t offset, uint32_t len) {
        std::vector<uint8_t> data(len);
        EXPECT_EQ(flash_read(nor, offset, data.data(), len), 0);
        return data;
    }
    std::vector<uint8_t> whole_flash() { return raw(0, pages * kPage); }
    // The raw flash behind disk block `block` (flash block block - 1).
    std::vector<uint8_t> raw_block(uint32_t block) { return raw((block - 1) * 512, 512); }

    std::vector<uint8_t> read_block(uint32_t block) {
        std::vector<uint8_t> data(512);
        EXPECT_EQ(supervisor_flash_read_blocks(data.data(), block, 1), 0) << "block " << block;
        return data;
    }
};

// A block whose bytes tell its block number and a version apart.
inline std::vector<uint8_t> pattern(uint32_t block, uint8_t version) {
    std::vector<uint8_t> data(512);
    for (size_t i = 0; i < data.size(); i++) {
        data[i] = static_cast<uint8_t>((block * 7 + i * 13 + version * 101) & 0xFF);
    }
    data[0] = static_cast<uint8_t>(version); // never all 0xFF
    return data;
}

} // namespace flashtest
