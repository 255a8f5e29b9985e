// The simulated NOR flash: erase to 0xFF, programming only clears bits, the
// strict check, the page layout, injected failures, and the fixed partitions.
#include <gtest/gtest.h>

#include <zephyr/drivers/flash.h>
#include <zephyr/storage/flash_map.h>
#include <zephyr/sys/errno.h>

#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "sim/devices/flash_sim.h"

namespace {

// Every test that touches the NOR flash drives this one global device, so its backing, strict mode
// and armed faults outlive a call and have to be set up and undone by the tests themselves.
const struct device *const nor = DEVICE_DT_GET(DT_NODELABEL(mx25uw63));
constexpr size_t kPage = 4096;

// Each test gets a fresh memory backing, attached in SetUp and detached in TearDown, so bytes
// programmed by one test are not there for the next.
class NorFlash : public ::testing::Test {
protected:
    // Sixteen pages of 4096 bytes make 65536 bytes: page 15 is the last one and offset 16 * kPage
    // is the first outside the device. The layout and range tests below depend on this size.
    void SetUp() override { sim::flash_attach_memory(nor, 16 * kPage); }
    void TearDown() override { sim::flash_detach(nor); }

    // A failed read is recorded with EXPECT because gtest's ASSERT macros return void and cannot
    // be used in a function with a result. The caller still gets a vector of len bytes, so
    // indexing it stays valid.
    std::vector<uint8_t> read(off_t offset, size_t len) {
        std::vector<uint8_t> data(len);
        EXPECT_EQ(flash_read(nor, offset, data.data(), len), 0);
        return data;
    }
};

TEST_F(NorFlash, EraseSetsWholePagesTo0xFF) {
    std::vector<uint8_t> zeros(kPage, 0);
    // The page is programmed to zeros first, so the erase has to change every bit of it; an erase
    // that did nothing would otherwise pass on a page that was blank already.
    ASSERT_EQ(flash_write(nor, kPage, zeros.data(), zeros.size()), 0);
    EXPECT_EQ(read(kPage, 1)[0], 0x00);
    ASSERT_EQ(flash_erase(nor, kPage, kPage), 0);
    for (uint8_t b : read(kPage, kPage)) {
        ASSERT_EQ(b, 0xFF);
    }
    EXPECT_EQ(flash_get_parameters(nor)->erase_value, 0xFF);
}

TEST_F(NorFlash, ProgrammingOnlyClearsBits) {
    const uint8_t first[] = {0xF0, 0x0F, 0xAA};
    const uint8_t second[] = {0x3C, 0xFF, 0x55};
    ASSERT_EQ(flash_write(nor, 100, first, sizeof(first)), 0);
    ASSERT_EQ(flash_write(nor, 100, second, sizeof(second)), 0);
    std::vector<uint8_t> got = read(100, 3);
    // Programming ANDs the new byte into the old one: 0xF0 & 0x3C is 0x30, 0x0F & 0xFF stays 0x0F,
    // and 0xAA & 0x55 leaves no bit set. Outside strict mode the second write still returns 0.
    EXPECT_EQ(got[0], 0xF0 & 0x3C);
    EXPECT_EQ(got[1], 0x0F);
    EXPECT_EQ(got[2], 0x00);
}

TEST_F(NorFlash, StrictModeRefusesProgrammingOverNonErasedBytes) {
    sim::flash_set_strict(nor, true);
    const uint8_t a[] = {0x12, 0x34};
    ASSERT_EQ(flash_write(nor, 0, a, 2), 0);
    EXPECT_EQ(flash_write(nor, 0, a, 2), 0) << "the same value again programs nothing new";
    // These values only clear bits of 0x12 and 0x34 (0x12 & 0x10 is 0x10), so ordinary programming
    // would accept them. The refusal therefore comes from the strict check alone.
    const uint8_t b[] = {0x10, 0x30};
    EXPECT_EQ(flash_write(nor, 0, b, 2), -EIO);
    EXPECT_EQ(sim::flash_strict_violations(nor), 1u);
    std::vector<uint8_t> got = read(0, 2);
    EXPECT_EQ(got[0], 0x12) << "a refused write changes nothing";
    EXPECT_EQ(got[1], 0x34);
    ASSERT_EQ(flash_erase(nor, 0, kPage), 0);
    EXPECT_EQ(flash_write(nor, 0, b, 2), 0);
    sim::flash_set_strict(nor, false);
}

TEST_F(NorFlash, ReportsItsPageLayout) {
    EXPECT_EQ(flash_get_page_count(nor), 16u);
    struct flash_pages_info info;
    ASSERT_EQ(flash_get_page_info_by_idx(nor, 15, &info), 0);
    EXPECT_EQ(info.start_offset, 15 * static_cast<off_t>(kPage));
    EXPECT_EQ(info.size, kPage);
    EXPECT_EQ(info.index, 15u);
    EXPECT_EQ(flash_get_page_info_by_idx(nor, 16, &info), -EINVAL);
    // Offset 3 * 4096 + 17 is 12305, inside page 3 (12288 to 16383), so a lookup by offset must
    // round down to the page that holds it.
    ASSERT_EQ(flash_get_page_info_by_offs(nor, 3 * kPage + 17, &info), 0);
    EXPECT_EQ(info.index, 3u);
    uint64_t size = 0;
    ASSERT_EQ(flash_get_size(nor, &size), 0);
    EXPECT_EQ(size, 16 * kPage);
}

TEST_F(NorFlash, RejectsAccessOutsideTheDeviceAndUnalignedErases) {
    uint8_t byte = 0;
    // The calls run while the array is being initialised, in the order listed; the loop afterwards
    // only compares the stored results and names the case that differs.
    struct Case {
        const char *what;
        int rc;
    } cases[] = {
        {"read past the end", flash_read(nor, 16 * kPage, &byte, 1)},
        {"read at a negative offset", flash_read(nor, -1, &byte, 1)},
        {"write over the end", flash_write(nor, 16 * kPage - 1, "ab", 2)},
        {"erase of a partial page", flash_erase(nor, 0, 100)},
        {"erase at an unaligned offset", flash_erase(nor, 10, kPage)},
        {"erase past the end", flash_erase(nor, 16 * kPage, kPage)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.rc, -EINVAL) << c.what;
    }
}

TEST_F(NorFlash, InjectedFaultsFailTheChosenOperationsAndChangeNothing) {
    const uint8_t data[] = {0x00};
    // The two numbers are how many matching operations to let through and how many to fail after
    // that: here one write passes, one fails, and the third works again.
    sim::flash_inject_fault(nor, sim::FlashOp::write, 1, 1, -EIO);
    EXPECT_EQ(flash_write(nor, 0, data, 1), 0);   // skipped
    EXPECT_EQ(flash_write(nor, 1, data, 1), -EIO); // fails
    EXPECT_EQ(flash_write(nor, 2, data, 1), 0);   // the fault is used up
    std::vector<uint8_t> got = read(0, 3);
    EXPECT_EQ(got[1], 0xFF);

    // A count of -1 does not run out: both erases fail, and erasing works again only after the
    // faults are cleared further down.
    sim::flash_inject_fault(nor, sim::FlashOp::erase, 0, -1, -ETIMEDOUT);
    EXPECT_EQ(flash_erase(nor, 0, kPage), -ETIMEDOUT);
    EXPECT_EQ(flash_erase(nor, 0, kPage), -ETIMEDOUT);
    EXPECT_EQ(read(0, 1)[0], 0x00) << "a failed erase erases nothing";

    sim::flash_inject_fault(nor, sim::FlashOp::read, 0, 1, -EIO);
    uint8_t byte;
    EXPECT_EQ(flash_read(nor, 0, &byte, 1), -EIO);
    sim::flash_clear_faults(nor);
    EXPECT_EQ(flash_erase(nor, 0, kPage), 0);
    EXPECT_EQ(flash_read(nor, 0, &byte, 1), 0);
}

TEST(NorFlashDevice, IsNotReadyWithoutBacking) {
    // There is no fixture here, so the device is detached explicitly and the result does not
    // depend on which test ran before.
    sim::flash_detach(nor);
    uint8_t byte;
    EXPECT_FALSE(device_is_ready(nor));
    EXPECT_EQ(flash_read(nor, 0, &byte, 1), -ENODEV);
    EXPECT_EQ(flash_get_page_count(nor), 0u);
}

TEST(NorFlashDevice, AFileBackedFlashKeepsItsContentsInTheFile) {
    // mkstemp replaces the X characters in place, so the path must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/fl_flash_testXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // A new file is empty, so it is filled with the erased value first. Over zero bytes,
    // programming 0x5A could clear nothing more and would read back as 0.
    std::vector<uint8_t> erased(2 * kPage, 0xFF);
    ASSERT_EQ(write(fd, erased.data(), erased.size()), static_cast<ssize_t>(erased.size()));
    sim::flash_attach_file(nor, fd, erased.size());
    const uint8_t data[] = {0x5A};
    ASSERT_EQ(flash_write(nor, kPage + 1, data, 1), 0);
    uint8_t in_file = 0;
    // The byte is read through the descriptor while the flash is still attached, so the write must
    // have reached the file without waiting for the detach.
    ASSERT_EQ(pread(fd, &in_file, 1, kPage + 1), 1);
    EXPECT_EQ(in_file, 0x5A);
    sim::flash_detach(nor);
    close(fd);
    unlink(path);
}

TEST(FlashMap, PartitionsCoverTheMramAndAllowAccessInsideThemOnly) {
    struct Seen {
        size_t total = 0;
        int count = 0;
    } seen;
    // The lambda captures nothing so that it converts to the plain function pointer of the C
    // callback; the totals travel through the user pointer instead.
    flash_area_foreach([](const struct flash_area *fa, void *user) {
        auto *s = static_cast<Seen *>(user);
        EXPECT_EQ(fa->fa_dev, DEVICE_DT_GET(DT_NODELABEL(mram10)));
        s->total += fa->fa_size;
        s->count++;
    }, &seen);
    EXPECT_EQ(seen.count, 3);
    EXPECT_EQ(seen.total, sim::kMramSize);

    const struct flash_area *fa = nullptr;
    EXPECT_EQ(flash_area_open(99, &fa), -ENOENT);
    ASSERT_EQ(flash_area_open(2, &fa), 0);
    EXPECT_STREQ(fa->fa_label, "storage_partition");
    ASSERT_EQ(flash_area_erase(fa, 0, kPage), 0);
    const uint8_t data[] = {1, 2, 3};
    ASSERT_EQ(flash_area_write(fa, 10, data, 3), 0);
    uint8_t back[3];
    ASSERT_EQ(flash_area_read(fa, 10, back, 3), 0);
    EXPECT_EQ(back[2], 3);
    EXPECT_EQ(flash_area_read(fa, fa->fa_size - 1, back, 2), -EINVAL);
    flash_area_close(fa);

    struct flash_sector sectors[10];
    uint32_t count = 10;
    // The count goes in as the capacity and comes out as the number filled in. With room for 10 of
    // the 16 sectors the call reports -ENOMEM, yet the first ten entries are valid.
    EXPECT_EQ(flash_area_get_sectors(0, &count, sectors), -ENOMEM) << "64 KiB holds 16 sectors";
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(sectors[9].fs_off, 9 * static_cast<off_t>(kPage));
    count = 16;
    struct flash_sector all[16];
    EXPECT_EQ(flash_area_get_sectors(0, &count, all), 0);
    EXPECT_EQ(count, 16u);
}

} // namespace
