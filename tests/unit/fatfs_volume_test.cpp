// Behaviour around the volume: fast seek over fragmented files, a USB host
// changing the volume between calls, write protection, a disk that is not
// ready, failing reads and writes, and a full disk.
#include "tests/unit/fatfs_fixture.h"

using namespace fattest;

namespace {

// A fresh FAT12 volume made by our own f_mkfs.
std::unique_ptr<Volume> formatted(size_t kib = 1024, BYTE opt = FM_FAT | FM_SFD) {
    // The checks here are EXPECT, not ASSERT, because a function that returns a value cannot use
    // ASSERT. A failed format therefore still hands the volume back, and the test goes on to fail
    // at its first use. The 0 passed to f_mkfs leaves the cluster size to the library.
    auto vol = make_volume(kib * 1024);
    BYTE work[512];
    EXPECT_EQ(f_mkfs(&vol->fs, opt, 0, work, sizeof(work)), FR_OK);
    EXPECT_EQ(f_mount(&vol->fs), FR_OK);
    return vol;
}

TEST(FatFastSeek, TheClusterMapReportsItsSizeThenSeeksLikeTheChain) {
    auto vol = formatted();
    FATFS *fs = &vol->fs;
    // csize counts sectors, so this is the cluster size in bytes; the offsets below are built from
    // it.
    const size_t cl = (size_t)fs->csize * 512;
    // Interleave two files cluster by cluster so both are fragmented.
    std::string a, b;
    FIL fa, fb;
    ASSERT_EQ(f_open(fs, &fa, "/a.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_open(fs, &fb, "/b.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    // Each round gives one cluster to a and the next to b, so no two clusters of the same file
    // touch. The last round writes only 100 bytes to b, which makes b 11 * cl + 100 bytes long.
    for (int i = 0; i < 12; i++) {
        std::string pa = pattern(cl, 100 + i), pb = pattern(cl, 200 + i);
        UINT bw;
        ASSERT_EQ(f_write(&fa, pa.data(), (UINT)cl, &bw), FR_OK);
        ASSERT_EQ(f_write(&fb, pb.data(), (UINT)(i == 11 ? 100 : cl), &bw), FR_OK);
        a += pa;
        // bw holds the count from the write to fb, so the model of b gets just the 100 bytes
        // written in the last round.
        b += pb.substr(0, bw);
    }
    ASSERT_EQ(f_close(&fa), FR_OK);
    ASSERT_EQ(f_close(&fb), FR_OK);

    FIL f;
    ASSERT_EQ(f_open(fs, &f, "/a.bin", FA_READ), FR_OK);
    // Element 0 tells f_lseek how many words the array has. Four words hold the length, one
    // fragment and the terminator, too few for this file, and the call puts the needed length back
    // into element 0.
    DWORD small[4] = {4};
    f.cltbl = small;
    EXPECT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
    DWORD need = small[0];
    // A fragment takes two words, its cluster count and its first cluster. With the length word
    // and the terminator that makes 2 + 24 = 26.
    EXPECT_EQ(need, 2u + 2 * 12); // twelve one-cluster fragments
    std::vector<DWORD> map(need);
    map[0] = need;
    f.cltbl = map.data();
    ASSERT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_OK);
    EXPECT_EQ(map[0], need);
    EXPECT_EQ(map[need - 1], 0u);
    // A fixed seed repeats the same 200 seeks on every run; the multiplication wraps at 32 bits.
    // The first x is 1103527590, which gives a length of (x >> 3) % 1500 = 948.
    uint32_t x = 1;
    for (int i = 0; i < 200; i++) {
        x = x * 1103515245u + 12345u;
        // The + 1 lets the offset land exactly on the end of the file, where the read must return
        // no bytes.
        FSIZE_t ofs = (x >> 8) % (a.size() + 1);
        UINT len = (x >> 3) % 1500;
        ASSERT_EQ(f_lseek(&f, ofs), FR_OK);
        EXPECT_EQ(f.fptr, ofs);
        std::string got(len, '\0');
        UINT br;
        ASSERT_EQ(f_read(&f, got.data(), len, &br), FR_OK);
        // A read that meets the end of the file returns fewer bytes. substr clips at the same
        // place, so both sides stay comparable.
        got.resize(br);
        ASSERT_EQ(got, a.substr(ofs, len)) << "at " << ofs;
    }
    ASSERT_EQ(f_lseek(&f, a.size() + 1000), FR_OK); // the map cannot grow a file
    EXPECT_EQ(f.fptr, a.size());
    ASSERT_EQ(f_close(&f), FR_OK);

    // A writable file with a map overwrites in place.
    ASSERT_EQ(f_open(fs, &f, "/b.bin", FA_READ | FA_WRITE), FR_OK);
    // The map may be larger than needed: b has at most twelve fragments, so 26 of these 64 words
    // are enough.
    map.assign(64, 0);
    map[0] = 64;
    f.cltbl = map.data();
    ASSERT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_OK);
    // Two of the four bytes fall in the fifth cluster and two in the sixth. These clusters are not
    // adjacent on the disk, so the write has to go through the map twice.
    ASSERT_EQ(f_lseek(&f, 5 * cl - 2), FR_OK);
    UINT bw;
    ASSERT_EQ(f_write(&f, "XXXX", 4, &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    b.replace(5 * cl - 2, 4, "XXXX");
    std::string got;
    ASSERT_EQ(read_whole(fs, "/b.bin", got), FR_OK);
    EXPECT_EQ(got, b);
    // An empty file needs only the length word and the terminator.
    ASSERT_EQ(write_whole(fs, "/empty", ""), FR_OK);
    ASSERT_EQ(f_open(fs, &f, "/empty", FA_READ), FR_OK);
    DWORD tiny[2] = {2};
    f.cltbl = tiny;
    EXPECT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_OK);
    EXPECT_EQ(tiny[0], 2u);
    f_close(&f);
}

TEST(FatSeek, SeekingPastTheEndOfAWritableFileFillsTheGapWithZeros) {
    auto vol = make_volume(1024 * 1024);
    // The fill must come before f_mkfs, or it would destroy the new volume. Gap bytes that the
    // library failed to clear would read back as 0xAA and not as 0.
    std::fill(vol->disk.data.begin(), vol->disk.data.end(), 0xAA); // stale data in every free cluster
    BYTE work[512];
    ASSERT_EQ(f_mkfs(&vol->fs, FM_FAT | FM_SFD, 0, work, sizeof(work)), FR_OK);
    FATFS *fs = &vol->fs;
    const size_t cl = (size_t)fs->csize * 512;
    FIL f;
    ASSERT_EQ(f_open(fs, &f, "/gap.bin", FA_READ | FA_WRITE | FA_CREATE_NEW), FR_OK);
    UINT bw;
    ASSERT_EQ(f_write(&f, "head", 4, &bw), FR_OK);
    ASSERT_EQ(f_lseek(&f, 3 * cl + 100), FR_OK);
    EXPECT_EQ(f.fptr, 3 * cl + 100);
    EXPECT_EQ(f.obj.objsize, 3 * cl + 100);
    ASSERT_EQ(f_write(&f, "tail", 4, &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    std::string got;
    ASSERT_EQ(read_whole(fs, "/gap.bin", got), FR_OK);
    // The gap starts after the 4 bytes of "head" and ends at the seek target, so it is 3 * cl +
    // 100 - 4 bytes long.
    EXPECT_EQ(got, "head" + std::string(3 * cl + 96, '\0') + "tail");
    // On a full volume the position stops where the space ends.
    DWORD nfree;
    ASSERT_EQ(f_getfree(fs, &nfree), FR_OK);
    ASSERT_EQ(f_open(fs, &f, "/huge.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
    ASSERT_EQ(f_lseek(&f, (FSIZE_t)(nfree + 10) * cl), FR_OK);
    EXPECT_EQ(f.fptr, (FSIZE_t)nfree * cl);
    ASSERT_EQ(f_close(&f), FR_OK);
}

TEST(FatHostChanges, ANewListingOrSizeWrittenByTheHostIsSeenWithoutRemounting) {
    FATTEST_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mdel");
    TempDir tmp;
    std::string img = mkfs_fat_image(tmp, "host.img", 16, 8192, "-s 1");
    auto vol = make_volume();
    load_image(vol->disk, img);
    FATFS *fs = &vol->fs;
    ASSERT_EQ(f_mount(fs), FR_OK);
    ASSERT_EQ(write_whole(fs, "/code.py", "print(1)\n"), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "/lib"), FR_OK);
    // The current directory is set before the host's edits. It serves the relative name "new.py"
    // below and is checked again after the reformat.
    ASSERT_EQ(f_chdir(fs, "/lib"), FR_OK);
    DWORD free_before;
    ASSERT_EQ(f_getfree(fs, &free_before), FR_OK);

    // The host edits the drive: a longer code.py, a new file, one removed.
    save_image(vol->disk, img);
    std::string src = tmp.file("src");
    std::string longer = pattern(50000, 5);
    write_file(src, longer);
    ASSERT_EQ(run("mcopy -o -i " + mimg(img) + " " + shq(src) + " ::/code.py").status, 0);
    ASSERT_EQ(run("mcopy -o -i " + mimg(img) + " " + shq(src) + " ::/lib/new.py").status, 0);
    // The bytes change under a mounted volume, and f_mount is deliberately not called again. The
    // next calls must not answer from sectors or a free count remembered from before.
    vol->disk.data = read_file(img); // same disk object, new bytes

    FILINFO fi;
    ASSERT_EQ(f_stat(fs, "/code.py", &fi), FR_OK);
    EXPECT_EQ(fi.fsize, 50000u);
    std::string got;
    ASSERT_EQ(read_whole(fs, "new.py", got), FR_OK); // relative to the current directory
    EXPECT_EQ(got, longer);
    DWORD free_after;
    ASSERT_EQ(f_getfree(fs, &free_after), FR_OK);
    // With 512-byte clusters, 50000 bytes take 98 clusters, and the host has stored them twice,
    // while the old code.py used just one.
    EXPECT_LT(free_after, free_before);
    Tree ours;
    ASSERT_EQ(our_tree(fs, ours), FR_OK);
    EXPECT_EQ(ours.count("/lib/new.py"), 1u);

    // An open file and directory survive as long as the geometry stays.
    FIL f;
    // Both f and d stay open through the deletion and the reformat below, where they are used
    // again.
    ASSERT_EQ(f_open(fs, &f, "/code.py", FA_READ), FR_OK);
    DIR d;
    ASSERT_EQ(f_opendir(fs, &d, "/"), FR_OK);
    // The image is saved again before each host edit made through mtools, so the tool starts from
    // what the library last wrote.
    save_image(vol->disk, img);
    ASSERT_EQ(run("mdel -i " + mimg(img) + " ::/lib/new.py").status, 0);
    vol->disk.data = read_file(img);
    EXPECT_EQ(f_stat(fs, "/lib/new.py", &fi), FR_NO_FILE);

    // The host reformats with another geometry: old objects become invalid.
    ASSERT_EQ(run("mkfs.fat -F 12 -s 8 " + shq(img)).status, 0);
    vol->disk.data = read_file(img);
    // This call is the first to meet the new volume. It has to succeed in mounting it, which is
    // why the answer is a missing file and not an invalid object; f and d still belong to the
    // earlier mount.
    EXPECT_EQ(f_stat(fs, "/code.py", &fi), FR_NO_FILE);
    char buf[16];
    UINT br;
    EXPECT_EQ(f_read(&f, buf, sizeof(buf), &br), FR_INVALID_OBJECT);
    EXPECT_EQ(f_readdir(&d, &fi), FR_INVALID_OBJECT);
    // Closing reports the error and still detaches the file object, as the null pointer on the
    // next line shows.
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
    EXPECT_EQ(f.obj.fs, nullptr);
    char cwd[64];
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/"); // the directory it named is gone
    EXPECT_EQ(fs->fs_type, FS_FAT12);
}

TEST(FatProtection, AWriteProtectedDiskReadsButRefusesEveryChange) {
    auto vol = formatted();
    FATFS *fs = &vol->fs;
    ASSERT_EQ(write_whole(fs, "/keep.txt", "kept"), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "/d"), FR_OK);
    FIL w;
    // This file is opened while writing is still allowed, so that f_write can be tested on a
    // handle that already exists when the protection comes on.
    ASSERT_EQ(f_open(fs, &w, "/open.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    vol->disk.write_protected = true;
    // The disk counts its writes. An equal count after the refusals proves that none of them
    // touched the disk before giving up.
    long writes = vol->disk.writes;
    FIL f;
    FILINFO fi{};
    BYTE work[512];
    UINT bw;
    EXPECT_EQ(f_open(fs, &f, "/new.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_open(fs, &f, "/keep.txt", FA_WRITE), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkdir(fs, "/e"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_unlink(fs, "/keep.txt"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_rename(fs, "/keep.txt", "/k2"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_utime(fs, "/keep.txt", &fi), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_setlabel(fs, "X"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkfs(fs, FM_ANY, 0, work, sizeof(work)), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_write(&w, "x", 1, &bw), FR_WRITE_PROTECTED);
    EXPECT_EQ(vol->disk.writes, writes);
    std::string got;
    EXPECT_EQ(read_whole(fs, "/keep.txt", got), FR_OK);
    EXPECT_EQ(got, "kept");
    vol->disk.write_protected = false;
    // The handle refused above works again, so FR_WRITE_PROTECTED must not stick to the open file
    // as a lasting error.
    EXPECT_EQ(f_write(&w, "x", 1, &bw), FR_OK);
    EXPECT_EQ(f_close(&w), FR_OK);

    vol->disk.not_ready = true;
    EXPECT_EQ(f_mount(fs), FR_NOT_READY);
    EXPECT_EQ(f_stat(fs, "/keep.txt", &fi), FR_NOT_READY);
    vol->disk.not_ready = false;
    EXPECT_EQ(f_mount(fs), FR_OK);
    EXPECT_EQ(f_stat(fs, "/keep.txt", &fi), FR_OK);
}

// Runs a mixed sequence of changes; every step may fail only with a disk error.
void changes(FATFS *fs, std::vector<FRESULT> &results) {
    // Results are gathered instead of asserted, so the sequence runs on after a failure. The order
    // matters: the directory made here receives the file and the rename target below.
    results.push_back(f_mkdir(fs, "/dir with a long name"));
    results.push_back(write_whole(fs, "/dir with a long name/file one.txt", pattern(5000, 1)));
    results.push_back(write_whole(fs, "/second.bin", pattern(1200, 2), FA_WRITE | FA_OPEN_APPEND));
    results.push_back(f_rename(fs, "/second.bin", "/dir with a long name/Second.bin"));
    results.push_back(f_unlink(fs, "/dir with a long name/file one.txt"));
    results.push_back(f_setlabel(fs, "FAULTY"));
    DWORD n;
    results.push_back(f_getfree(fs, &n));
    Tree t;
    results.push_back(our_tree(fs, t));
}

TEST(FatFaults, FailingWritesAndReadsGiveDiskErrorsNeverACrash) {
    // Kinds 0 and 1 use FAT, 2 and 3 use exFAT; even kinds limit writes and odd kinds limit reads.
    // Kind 3 is thus exFAT with failing reads.
    for (int kind = 0; kind < 4; kind++) { // writes or reads fail, on FAT12 or exFAT
        // n is the number of transfers that still succeed: 0, 3, 6 and so on up to 57, so the
        // failure strikes at twenty different points of the sequence.
        for (long n = 0; n < 60; n += 3) {
            auto vol = formatted(512, kind < 2 ? FM_FAT | FM_SFD : FM_EXFAT | FM_SFD);
            FATFS *fs = &vol->fs;
            // This file is made before the limit is set, so that the setup itself cannot fail.
            ASSERT_EQ(write_whole(fs, "/second.bin", "x"), FR_OK);
            (kind % 2 == 0 ? vol->disk.writes_left : vol->disk.reads_left) = n;
            std::vector<FRESULT> results;
            changes(fs, results);
            bool failed = false;
            for (FRESULT r : results) {
                // After an error, later steps may see the half-made state.
                EXPECT_TRUE(r == FR_OK || r == FR_DISK_ERR || (failed && (r == FR_NO_FILE || r == FR_NO_PATH || r == FR_INT_ERR)))
                    << "kind " << kind << " after " << n << ": " << r;
                // The flag is raised after the check, so the first failure must be FR_DISK_ERR. If
                // f_mkdir fails that way, the next step may then give FR_NO_PATH for its missing
                // directory.
                failed |= r != FR_OK;
            }
            // Setting -1 lifts the limit. The volume must mount again, though a change cut off
            // halfway may leave a tree that reads as FR_INT_ERR.
            vol->disk.writes_left = vol->disk.reads_left = -1;
            EXPECT_EQ(f_mount(fs), FR_OK);
            Tree t;
            FRESULT r = our_tree(fs, t);
            EXPECT_TRUE(r == FR_OK || r == FR_INT_ERR) << r;
        }
    }
}

TEST(FatFull, AWriteThatFillsTheDiskIsShortAndTheVolumeStaysConsistent) {
    FATTEST_REQUIRE_TOOLS("fsck.fat");
    auto vol = formatted(200);
    FATFS *fs = &vol->fs;
    DWORD nfree;
    ASSERT_EQ(f_getfree(fs, &nfree), FR_OK);
    const size_t cl = (size_t)fs->csize * 512;
    FIL f;
    ASSERT_EQ(f_open(fs, &f, "/fill.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    std::string data = pattern(nfree * cl + 5000, 3);
    UINT bw = 0;
    // A full disk is no error for f_write: it returns FR_OK and reports the shortfall only through
    // bw, so callers have to compare the count.
    ASSERT_EQ(f_write(&f, data.data(), (UINT)data.size(), &bw), FR_OK);
    EXPECT_EQ(bw, nfree * cl);
    ASSERT_EQ(f_write(&f, "more", 4, &bw), FR_OK);
    EXPECT_EQ(bw, 0u);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_getfree(fs, &nfree), FR_OK);
    EXPECT_EQ(nfree, 0u);
    // A directory needs a cluster for its own entries, unlike the empty file created next.
    EXPECT_EQ(f_mkdir(fs, "/nodir"), FR_DENIED);
    ASSERT_EQ(write_whole(fs, "/zero", ""), FR_OK); // an empty file needs no cluster
    std::string got;
    ASSERT_EQ(read_whole(fs, "/fill.bin", got), FR_OK);
    // The file is 5000 bytes shorter than data, so it is compared with the matching prefix.
    EXPECT_EQ(got, data.substr(0, got.size()));
    // The fixed root directory fills up too.
    FRESULT r = FR_OK;
    // The files are empty and use up directory entries alone. The bound of 600 ends the loop if
    // the root never fills, and the check after it then fails.
    int made = 0;
    for (; made < 600 && r == FR_OK; made++) {
        r = write_whole(fs, ("/E" + std::to_string(made)).c_str(), "");
    }
    EXPECT_EQ(r, FR_DENIED);
    TempDir tmp;
    save_image(vol->disk, tmp.file("full.img"));
    FsckReport rep = fsck(tmp.file("full.img"));
    EXPECT_TRUE(rep.clean) << rep.out;
}

} // namespace
