// A long random run of block writes, reads, flushes and cache releases over
// strict NOR flash, with the RAM cache coming and going (and missing) and
// commits failing now and then, checked against a plain model of the disk
// after every read and against the raw flash after every good flush.
#include <errno.h>

#include <random>

#include "flash_drive_fixture.h"

namespace {

using namespace flashtest;

class FlashRandom : public Drive, public ::testing::WithParamInterface<unsigned> {};

TEST_P(FlashRandom, EveryBlockReadsWhatWasLastWrittenToIt) {
    attach(16);
    ASSERT_TRUE(supervisor_flash_init());
    std::mt19937 rng(GetParam());
    const uint32_t blocks = flash_blocks();
    std::vector<std::vector<uint8_t>> model(blocks + 1, std::vector<uint8_t>(512, 0xFF));
    std::vector<uint8_t> versions(blocks + 1, 0);
    auto pick_block = [&] {
        // Mostly the first four pages, so that pages are rewritten often.
        return rng() % 4 != 0 ? 1 + rng() % (4 * kBlocksPerPage) : 1 + rng() % blocks;
    };
    auto check_flash = [&] {
        for (uint32_t b = 1; b <= blocks; b++) {
            ASSERT_EQ(raw_block(b), model[b]) << "block " << b << " on the flash";
        }
    };
    for (int step = 0; step < 10000; step++) {
        uint32_t op = rng() % 100;
        if (op < 55) {
            uint32_t b = pick_block();
            uint32_t count = rng() % 5 == 0 ? 1 + rng() % 3 : 1;
            if (b + count - 1 > blocks) {
                count = 1;
            }
            std::vector<uint8_t> data;
            for (uint32_t i = 0; i < count; i++) {
                std::vector<uint8_t> p = rng() % 10 == 0 ? std::vector<uint8_t>(512, 0xFF)
                                                          : pattern(b + i, ++versions[b + i]);
                data.insert(data.end(), p.begin(), p.end());
            }
            ASSERT_EQ(supervisor_flash_write_blocks(data.data(), b, count), 0) << "step " << step;
            for (uint32_t i = 0; i < count; i++) {
                model[b + i].assign(data.begin() + i * 512, data.begin() + (i + 1) * 512);
            }
        } else if (op < 85) {
            uint32_t b = pick_block();
            ASSERT_EQ(read_block(b), model[b]) << "block " << b << " at step " << step;
        } else if (op < 92) {
            bool release = rng() % 2 == 0;
            ASSERT_TRUE(release ? supervisor_flash_release_cache() : supervisor_flash_flush()) << "step " << step;
            check_flash();
        } else if (op < 96) {
            // A commit that fails somewhere; the next one must still hold everything.
            sim::FlashOp kind = static_cast<sim::FlashOp>(rng() % 3);
            sim::flash_inject_fault(nor, kind, static_cast<int>(rng() % 10), 1, -EIO);
            supervisor_flash_flush();
            sim::flash_clear_faults(nor);
        } else {
            // The outer heap runs dry or recovers (takes effect at the next page switch).
            ASSERT_TRUE(supervisor_flash_release_cache());
            supervisor_flash_limit_allocations_for_tests(rng() % 2 == 0 ? -1 : static_cast<int>(rng() % 9));
        }
    }
    ASSERT_TRUE(supervisor_flash_release_cache());
    check_flash();
}

INSTANTIATE_TEST_SUITE_P(Seeds, FlashRandom, ::testing::Values(1u, 2u, 3u, 4u));

} // namespace
