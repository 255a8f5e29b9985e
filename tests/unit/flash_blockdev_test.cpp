// The drive's block device over the NOR flash: the synthesised partition
// record, direct writes into erased blocks, the one-page RAM cache with its
// page switches, the scratch page when RAM is short, failed commits that keep
// their data, the delayed flush, and the write-protection flags.
#include <errno.h>

#include <chrono>
#include <thread>

#include "flash_drive_fixture.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"

namespace {

using namespace flashtest;
using Clock = std::chrono::steady_clock;

// Base for the device tests: 16 erased pages and a freshly initialised drive. ScratchPage and
// FailedFlush inherit this SetUp, so RAM limits and faults are set inside the test bodies, after
// the drive is up.
class FlashBlockdev : public Drive {
protected:
    void SetUp() override {
        // Attaching comes first because it also resets the drive's state; an initialisation done
        // earlier would be wiped out.
        attach(16);
        ASSERT_TRUE(supervisor_flash_init());
    }

    // Disk block b is flash block b - 1, so blocks 1 to 8 lie on page 0 and 9 to 16 on page 1. A
    // failed ASSERT leaves just this helper, and the calling test runs on.
    void write_block(uint32_t block, const std::vector<uint8_t> &data) {
        ASSERT_EQ(supervisor_flash_write_blocks(data.data(), block, 1), 0) << "block " << block;
    }

    // Fills disk blocks [first, first + count) with version 1 of the pattern,
    // straight into the erased flash.
    void fill(uint32_t first, uint32_t count) {
        // `first` must be at least 1, since a write to block 0 is accepted but dropped. The range
        // must still be erased, or the writes would go through the page cache instead of straight
        // to the flash.
        for (uint32_t b = first; b < first + count; b++) {
            write_block(b, pattern(b, 1));
        }
    }
};

TEST_F(FlashBlockdev, BlockZeroIsTheSynthesisedPartitionRecord) {
    std::vector<uint8_t> want(512, 0);
    const uint32_t n = flash_blocks();
    // The last four bytes are the block count in little-endian order: n = 120 gives 0x78, 0, 0, 0.
    // The four before them hold 1 in the same order, the disk block right after this record, where
    // flash block 0 appears.
    const uint8_t entry[16] = {0x00, 0xFF, 0xFF, 0xFF, 0x06, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00,
                               uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    // 446 is where the first of a partition record's four 16-byte entries starts. The other three
    // stay zero, and the two signature bytes close the block.
    memcpy(want.data() + 446, entry, sizeof(entry));
    want[510] = 0x55;
    want[511] = 0xAA;
    EXPECT_EQ(read_block(0), want);
    EXPECT_EQ(n, 120u) << "15 pages of 8 blocks; the last page is the scratch page";

    // A read from block 0 on goes on with flash block 0.
    fill(1, 2);
    std::vector<uint8_t> three(3 * 512);
    // One call is served from two sources: bytes 0 to 511 are the made-up record, while 512 to
    // 1535 come from flash blocks 0 and 1.
    ASSERT_EQ(supervisor_flash_read_blocks(three.data(), 0, 3), 0);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), three.begin()));
    EXPECT_TRUE(std::equal(three.begin() + 512, three.begin() + 1024, pattern(1, 1).begin()));
    EXPECT_TRUE(std::equal(three.begin() + 1024, three.end(), pattern(2, 1).begin()));
}

TEST_F(FlashBlockdev, ControlRequestsAnswerCountSizeAndSync) {
    // Zeroed first, so the flag bits seen below must have been set by the init call.
    fs_user_mount_t vfs{};
    supervisor_flash_init_vfs(&vfs);
    EXPECT_EQ(vfs.blockdev.flags & (BLOCKDEV_FLAG_NATIVE | BLOCKDEV_FLAG_HAVE_IOCTL),
              BLOCKDEV_FLAG_NATIVE | BLOCKDEV_FLAG_HAVE_IOCTL);
    // The volume is tied to partition 1, which matches the single entry in block 0.
    EXPECT_EQ(vfs.fatfs.part, 1);
    struct Case {
        uint32_t request;
        bool answered;
        int32_t answer;
    } cases[] = {
        {BDEV_OP_INIT, true, 0},
        {BDEV_OP_SYNC, true, 0},
        {BDEV_OP_BLOCK_COUNT, true, int32_t(flash_blocks() + 1)},
        {BDEV_OP_BLOCK_SIZE, true, 512},
        {6, false, 0},
        {0, false, 0},
    };
    // The block count is 121 here, 120 flash blocks plus the partition record. The last two
    // requests must be refused through the return value; what they leave in `answer` is not
    // checked.
    for (const Case &c : cases) {
        int32_t answer = 0;
        EXPECT_EQ(tv_vfs_blockdev_ioctl(&vfs, c.request, 0, &answer), c.answered) << "request " << c.request;
        if (c.answered) {
            EXPECT_EQ(answer, c.answer) << "request " << c.request;
        }
    }
}

TEST_F(FlashBlockdev, WritingBlockZeroChangesNothingAndMoreThanOneBlockThereFails) {
    fill(1, 3);
    std::vector<uint8_t> before = whole_flash();
    std::vector<uint8_t> junk(2 * 512, 0x5A);
    EXPECT_EQ(supervisor_flash_write_blocks(junk.data(), 0, 1), 0);
    // The request fails as a whole: block 1 lies in its range, and the comparison below shows that
    // it keeps its old data.
    EXPECT_NE(supervisor_flash_write_blocks(junk.data(), 0, 2), 0);
    EXPECT_EQ(read_block(0)[510], 0x55);
    // The flush comes before the comparison so that junk held back in a cache would reach the
    // flash and be noticed.
    ASSERT_TRUE(supervisor_flash_flush());
    EXPECT_TRUE(whole_flash() == before);
}

TEST_F(FlashBlockdev, BlocksPastTheEndFailToReadAndWrite) {
    std::vector<uint8_t> buf(2 * 512, 0);
    // Disk blocks run from 0 to 120, so the last number equals the flash block count. A two-block
    // request starting there reaches 121 and must fail although its first block exists.
    const uint32_t last = flash_blocks(); // the disk's last block
    EXPECT_EQ(supervisor_flash_read_blocks(buf.data(), last, 1), 0);
    EXPECT_EQ(supervisor_flash_read_blocks(buf.data(), last + 1, 1), -EIO);
    EXPECT_EQ(supervisor_flash_read_blocks(buf.data(), last, 2), -EIO);
    EXPECT_EQ(supervisor_flash_write_blocks(buf.data(), last + 1, 1), -EIO);
    EXPECT_EQ(supervisor_flash_write_blocks(buf.data(), last, 2), -EIO);
    // The scratch page never shows through the disk.
    EXPECT_TRUE(raw((pages - 1) * kPage, kPage) == std::vector<uint8_t>(kPage, 0xFF));
}

TEST_F(FlashBlockdev, WritesIntoErasedBlocksGoStraightToTheFlash) {
    std::vector<uint8_t> many;
    // Disk blocks 5 to 8 end page 0 and 9 to 15 lie on page 1, so a single call has to cover both.
    for (uint32_t b = 5; b < 5 + 11; b++) { // crosses a page boundary
        std::vector<uint8_t> p = pattern(b, 1);
        many.insert(many.end(), p.begin(), p.end());
    }
    ASSERT_EQ(supervisor_flash_write_blocks(many.data(), 5, 11), 0);
    for (uint32_t b = 5; b < 16; b++) {
        EXPECT_EQ(raw_block(b), pattern(b, 1)) << "block " << b << " is on the flash without a flush";
    }
    std::vector<uint8_t> back(11 * 512);
    ASSERT_EQ(supervisor_flash_read_blocks(back.data(), 5, 11), 0);
    EXPECT_EQ(back, many);
    EXPECT_FALSE(supervisor_flash_has_ram_cache_for_tests()) << "no page rewrite was needed";
}

TEST_F(FlashBlockdev, ARewriteIsCachedUntilTheFlushAndKeepsTheRestOfThePage) {
    fill(1, 2 * kBlocksPerPage);
    // Programming NOR flash can clear bits but not set them. Byte 0 goes from 1 to 2, which sets a
    // bit, so the page needs an erase and the new data has to wait in the cache.
    write_block(3, pattern(3, 2));
    EXPECT_TRUE(supervisor_flash_has_ram_cache_for_tests());
    EXPECT_EQ(raw_block(3), pattern(3, 1)) << "the flash waits for the flush";
    EXPECT_EQ(read_block(3), pattern(3, 2)) << "a read sees the cached block";
    EXPECT_EQ(read_block(4), pattern(4, 1));
    write_block(3, pattern(3, 3)); // the same block again, still cached
    EXPECT_EQ(read_block(3), pattern(3, 3));

    ASSERT_TRUE(supervisor_flash_flush());
    for (uint32_t b = 1; b <= 2 * kBlocksPerPage; b++) {
        EXPECT_EQ(raw_block(b), pattern(b, b == 3 ? 3 : 1)) << "block " << b;
    }
    EXPECT_TRUE(supervisor_flash_has_ram_cache_for_tests()) << "a flush keeps the RAM cache";
    // Releasing frees the RAM, so the read below has to come from the flash.
    ASSERT_TRUE(supervisor_flash_release_cache());
    EXPECT_FALSE(supervisor_flash_has_ram_cache_for_tests());
    EXPECT_EQ(read_block(3), pattern(3, 3));
}

TEST_F(FlashBlockdev, SwitchingPagesCommitsTheCachedPageFirst) {
    fill(1, 3 * kBlocksPerPage);
    write_block(2, pattern(2, 2));                       // page 0
    // Block 10 is flash block 9, on page 1. The cache holds one page, so page 0 must be written
    // out before this block can be taken in; page 1 itself stays uncommitted, as the raw reads
    // show.
    write_block(kBlocksPerPage + 2, pattern(kBlocksPerPage + 2, 2)); // page 1: page 0 is committed
    EXPECT_EQ(raw_block(2), pattern(2, 2));
    EXPECT_EQ(raw_block(kBlocksPerPage + 2), pattern(kBlocksPerPage + 2, 1));
    write_block(1, pattern(1, 2)); // back to page 0
    EXPECT_EQ(raw_block(kBlocksPerPage + 2), pattern(kBlocksPerPage + 2, 2));
    // Block 1 is still waiting in the cache at this point, and the release commits it. Page 2 was
    // never rewritten and should come through with version 1.
    ASSERT_TRUE(supervisor_flash_release_cache());
    for (uint32_t b = 1; b <= 3 * kBlocksPerPage; b++) {
        uint8_t version = (b == 1 || b == 2 || b == kBlocksPerPage + 2) ? 2 : 1;
        EXPECT_EQ(raw_block(b), pattern(b, version)) << "block " << b;
    }
}

TEST_F(FlashBlockdev, ErasedRowsOfACachedPageStayErasedAfterTheCommit) {
    fill(1, 2); // the rest of page 0 stays erased
    // Block 2 already holds data, so this write caches page 0 and the flush has to erase and
    // rewrite that page.
    write_block(2, pattern(2, 2));
    ASSERT_TRUE(supervisor_flash_flush());
    EXPECT_EQ(raw_block(2), pattern(2, 2));
    EXPECT_EQ(raw_block(5), std::vector<uint8_t>(512, 0xFF));
    // The read below checks just the data. TearDown also demands zero strict violations, so
    // programming a row that is no longer erased would fail the test there.
    write_block(5, pattern(5, 1)); // still programmable: the erased row was not rewritten
    EXPECT_EQ(read_block(5), pattern(5, 1));
}

// With no RAM for the cache (none at all, a table but no blocks, or part of
// the blocks) the scratch page holds the page's new rows.
class ScratchPage : public FlashBlockdev, public ::testing::WithParamInterface<int> {};

TEST_P(ScratchPage, RewritesWorkAndReadBackWithoutRam) {
    // The limit has to be in place before the first rewrite, which is when the cache would get its
    // RAM. The fill needs none, as it goes straight to erased flash.
    supervisor_flash_limit_allocations_for_tests(GetParam());
    fill(1, 2 * kBlocksPerPage);
    write_block(3, pattern(3, 2));
    EXPECT_FALSE(supervisor_flash_has_ram_cache_for_tests());
    EXPECT_EQ(read_block(3), pattern(3, 2));
    // The scratch page already holds version 2 of this block, and version 3 cannot be programmed
    // over it. The write to block 6 then puts another new row in the page before block 3 changes
    // once more, and none of them may be lost.
    write_block(3, pattern(3, 3)); // a second write to the same block of the cached page
    write_block(6, pattern(6, 2));
    write_block(3, pattern(3, 4));
    EXPECT_EQ(read_block(3), pattern(3, 4));
    EXPECT_EQ(read_block(6), pattern(6, 2));
    EXPECT_EQ(read_block(4), pattern(4, 1));
    // Block 9 is on page 1, so the single scratch page has to be freed by committing page 0 first.
    write_block(kBlocksPerPage + 1, pattern(kBlocksPerPage + 1, 2)); // another page
    ASSERT_TRUE(supervisor_flash_flush());
    for (uint32_t b = 1; b <= 2 * kBlocksPerPage; b++) {
        uint8_t version = b == 3 ? 4 : (b == 6 || b == kBlocksPerPage + 1) ? 2 : 1;
        // The raw read shows that the commit reached the real page and not just the scratch page;
        // the device read shows that lookups no longer depend on the scratch copy.
        EXPECT_EQ(raw_block(b), pattern(b, version)) << "block " << b;
        EXPECT_EQ(read_block(b), pattern(b, version)) << "block " << b;
    }
}

// 0 refuses the table itself, 1 allows the table alone, and 4 runs out partway through the blocks.
INSTANTIATE_TEST_SUITE_P(AllocationsAllowed, ScratchPage, ::testing::Values(0, 1, 4));

// The outer heap has no lock: a write on another thread (the USB host's)
// never allocates; it works through the scratch page and asks the main
// thread for the RAM cache, which background work then installs.
TEST_F(FlashBlockdev, AnotherThreadGetsTheRamCacheFromTheMainThread) {
    fill(1, 2 * kBlocksPerPage);
    // Each call starts a thread and joins it before returning, so `result` can be read without a
    // race and the two threads do not use the drive at the same time. The test covers which thread
    // calls, not contention.
    auto usb_write = [&](uint32_t block, uint8_t version) {
        int result = -1;
        std::thread usb([&] {
            std::vector<uint8_t> data = pattern(block, version);
            result = supervisor_flash_write_blocks(data.data(), block, 1);
        });
        usb.join();
        EXPECT_EQ(result, 0) << "block " << block;
    };
    usb_write(2, 2);
    usb_write(2, 3); // the same block again, in the scratch page
    // No allocation limit is set here, so the missing cache comes from the calling thread and not
    // from a lack of RAM.
    EXPECT_FALSE(supervisor_flash_has_ram_cache_for_tests());
    EXPECT_TRUE(background_callback_pending());
    EXPECT_EQ(read_block(2), pattern(2, 3));

    background_callback_run_all();
    EXPECT_TRUE(supervisor_flash_has_ram_cache_for_tests());
    EXPECT_EQ(raw_block(2), pattern(2, 3)) << "the scratch page was committed first";
    // With the cache installed, the other thread may use it: both writes stay in RAM, and the
    // flash keeps version 1 until the release.
    usb_write(kBlocksPerPage + 1, 2);
    usb_write(kBlocksPerPage + 1, 3);
    EXPECT_EQ(raw_block(kBlocksPerPage + 1), pattern(kBlocksPerPage + 1, 1)) << "cached in RAM now";
    ASSERT_TRUE(supervisor_flash_release_cache());
    for (uint32_t b = 1; b <= 2 * kBlocksPerPage; b++) {
        uint8_t version = (b == 2 || b == kBlocksPerPage + 1) ? 3 : 1;
        EXPECT_EQ(raw_block(b), pattern(b, version)) << "block " << b;
    }
}

// A commit that fails at any step keeps every new block readable and
// cached, and a later flush commits it. Each case names the operation that
// fails, how many of its kind succeed first, and whether RAM is available.
struct FaultCase {
    // Becomes the suffix of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char *name;
    sim::FlashOp op;
    // A skip of 3 lets three operations of that kind succeed and fails the fourth. Counting starts
    // when the fault is set, after the test's two rewrites.
    int skip;
    bool ram;
};

class FailedFlush : public FlashBlockdev, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FailedFlush, KeepsTheDirtyDataForALaterFlush) {
    const FaultCase &c = GetParam();
    // Fills blocks 1 to 6 and leaves 7 and 8 erased. The skip counts in the case list go with this
    // layout and the two rewrites below; changing either can move a fault to a different step.
    fill(1, kBlocksPerPage - 2); // the page's last two rows stay erased
    if (!c.ram) {
        supervisor_flash_limit_allocations_for_tests(0);
    }
    write_block(2, pattern(2, 2));
    write_block(5, pattern(5, 2));
    // Set after both rewrites, so the fault hits the commit and not the writes. That ram_fill_read
    // fails the release shows that the page's untouched rows are read during the commit, not when
    // the cache is created.
    sim::flash_inject_fault(nor, c.op, c.skip, 1, -EIO);
    EXPECT_FALSE(supervisor_flash_release_cache());
    // Cleared before the reads below, so that they and the second release run on a working flash.
    sim::flash_clear_faults(nor);
    EXPECT_EQ(supervisor_flash_has_ram_cache_for_tests(), c.ram) << "the dirty cache is not freed";
    // Depending on the step that failed, the page may be intact, erased or partly written back.
    // Reads must give the same answer in each state: version 2 for blocks 2 and 5, 0xFF for 7 and
    // 8, version 1 for the rest.
    for (uint32_t b = 1; b <= kBlocksPerPage; b++) {
        uint8_t version = (b == 2 || b == 5) ? 2 : 1;
        std::vector<uint8_t> want = b <= kBlocksPerPage - 2 ? pattern(b, version) : std::vector<uint8_t>(512, 0xFF);
        EXPECT_EQ(read_block(b), want) << "block " << b;
    }
    // The retry may start from a half-written page. Programming those rows again without a new
    // erase would count as a strict violation in TearDown.
    ASSERT_TRUE(supervisor_flash_release_cache());
    for (uint32_t b = 1; b <= kBlocksPerPage; b++) {
        uint8_t version = (b == 2 || b == 5) ? 2 : 1;
        std::vector<uint8_t> want = b <= kBlocksPerPage - 2 ? pattern(b, version) : std::vector<uint8_t>(512, 0xFF);
        EXPECT_EQ(raw_block(b), want) << "block " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailedFlush,
    ::testing::Values(FaultCase{"ram_fill_read", sim::FlashOp::read, 0, true},
                      FaultCase{"ram_erase", sim::FlashOp::erase, 0, true},
                      FaultCase{"ram_first_write_back", sim::FlashOp::write, 0, true},
                      FaultCase{"ram_later_write_back", sim::FlashOp::write, 3, true},
                      FaultCase{"scratch_copy_read", sim::FlashOp::read, 1, false},
                      FaultCase{"scratch_copy_write", sim::FlashOp::write, 2, false},
                      FaultCase{"scratch_erase", sim::FlashOp::erase, 0, false},
                      FaultCase{"scratch_copy_back_read", sim::FlashOp::read, 8, false},
                      FaultCase{"scratch_copy_back_write", sim::FlashOp::write, 9, false}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

TEST_F(FlashBlockdev, AFailedFlashReadOrWriteFailsTheBlockOperation) {
    fill(1, 2);
    std::vector<uint8_t> buf(512);
    // The fault fires once, so the second read succeeds without clearing it.
    sim::flash_inject_fault(nor, sim::FlashOp::read, 0, 1, -EIO);
    EXPECT_EQ(supervisor_flash_read_blocks(buf.data(), 1, 1), -EIO);
    EXPECT_EQ(read_block(1), pattern(1, 1));
    sim::flash_inject_fault(nor, sim::FlashOp::write, 0, 1, -EIO);
    // Block 9 is erased, so the write goes straight to the flash and the error comes back from
    // this call, not from a later flush.
    EXPECT_EQ(supervisor_flash_write_blocks(pattern(9, 1).data(), 9, 1), -EIO);
    sim::flash_clear_faults(nor);
    // The failed write must not have left the block cached or half programmed: the retry has to
    // reach the flash without a flush.
    write_block(9, pattern(9, 1));
    EXPECT_EQ(raw_block(9), pattern(9, 1));
}

TEST_F(FlashBlockdev, TheDelayedFlushCommitsAboutASecondAfterTheFirstWrite) {
    port_init();
    fill(1, kBlocksPerPage);
    auto start = Clock::now();
    write_block(4, pattern(4, 2));
    ASSERT_EQ(raw_block(4), pattern(4, 1));
    // Run background work as the run cycle's wait does, until the page is committed.
    while (raw_block(4) != pattern(4, 2)) {
        // Bounds the loop, which would otherwise spin forever if the flush did not come.
        ASSERT_LT(Clock::now() - start, std::chrono::seconds(20)) << "the delayed flush never came";
        // The wake-up is armed before idling, so the loop gets back to checking the flash even if
        // nothing else wakes it.
        port_interrupt_after_ticks(20);
        port_idle_until_interrupt();
        background_callback_run_all();
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // The bound sits a little under a second to leave room for tick rounding. The only upper limit
    // is the 20-second cut-off above, so a slow machine does not fail the test.
    EXPECT_GE(elapsed, 900) << "the quiet period is about one second";
    EXPECT_EQ(raw_block(4), pattern(4, 2));
    // The tick is stopped again: nothing more is queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a tick already due may still land
    // Drains what a last tick may have queued. If the tick were still running, the next sleep
    // would give it time to queue more.
    background_callback_run_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(background_callback_pending());
}

TEST_F(FlashBlockdev, WithoutFlashEveryBlockOperationFails) {
    // SetUp already initialised the drive with a flash present, so that state is dropped before
    // the flash goes away.
    supervisor_flash_reset_for_tests();
    sim::flash_detach(nor);
    EXPECT_FALSE(supervisor_flash_init());
    std::vector<uint8_t> buf(512);
    EXPECT_NE(supervisor_flash_read_blocks(buf.data(), 1, 1), 0);
    EXPECT_NE(supervisor_flash_write_blocks(buf.data(), 1, 1), 0);
    // Zero flash blocks plus the partition record, which can still be read because it is not
    // stored on the flash.
    EXPECT_EQ(supervisor_flash_get_block_count(), 1u);
    ASSERT_EQ(supervisor_flash_read_blocks(buf.data(), 0, 1), 0);
    // Offset 447 is byte 1 of the entry at 446, which is 0xFF when there is a flash. Offset 450 is
    // byte 4, which stays the same.
    EXPECT_EQ(buf[447], 0x00) << "no CHS values for an empty disk";
    EXPECT_EQ(buf[450], 0x06);
    sim::flash_attach_memory(nor, 16 * kPage); // for the fixture's teardown
}

TEST(WriteProtection, FlagsDecideWhoMayWrite) {
    // Without concurrent protection both sides may write, whatever the USB flag says. With it, the
    // USB flag picks the one side that may: set means USB, clear means Python. The ignore flag
    // lifts the protection for both.
    struct Case {
        uint16_t flags;
        bool python;
        bool usb;
    } cases[] = {
        {0, true, true},
        {BLOCKDEV_FLAG_USB_WRITABLE, true, true},
        {BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED, true, false},
        {BLOCKDEV_FLAG_USB_WRITABLE | BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED, false, true},
        {BLOCKDEV_FLAG_USB_WRITABLE | BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED | BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION,
         true, true},
        {BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED | BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION, true, true},
    };
    for (const Case &c : cases) {
        fs_user_mount_t vfs{};
        filesystem_set_writable_by_usb(&vfs, c.flags & BLOCKDEV_FLAG_USB_WRITABLE);
        filesystem_set_concurrent_write_protection(&vfs, c.flags & BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED);
        filesystem_set_ignore_write_protection(&vfs, c.flags & BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION);
        // The flags started at zero, so an exact match shows that each setter touched just its own
        // bit.
        EXPECT_EQ(vfs.blockdev.flags, c.flags);
        EXPECT_EQ(filesystem_is_writable_by_python(&vfs), c.python) << "flags " << c.flags;
        EXPECT_EQ(filesystem_is_writable_by_usb(&vfs), c.usb) << "flags " << c.flags;
        // Clearing a flag leaves the others.
        filesystem_set_ignore_write_protection(&vfs, false);
        EXPECT_EQ(vfs.blockdev.flags, c.flags & ~BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION);
    }
}

TEST(WriteProtection, TheBlockDeviceLockIsTakenOnce) {
    fs_user_mount_t vfs{};
    EXPECT_TRUE(blockdev_lock(&vfs));
    // A second attempt returns false at once instead of waiting, and the flags stay as the first
    // one left them.
    EXPECT_FALSE(blockdev_lock(&vfs));
    EXPECT_EQ(vfs.blockdev.flags, BLOCKDEV_FLAG_LOCKED);
    blockdev_unlock(&vfs);
    // Taking the lock again proves that the unlock cleared the flag.
    EXPECT_TRUE(blockdev_lock(&vfs));
}

} // namespace
