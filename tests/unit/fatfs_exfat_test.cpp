// exFAT: volumes made by mkfs.exfat are recognised (never "no file system"),
// read and changed. No host tool writes files into an exFAT image without
// mounting it, so the test adds files with a small writer of its own and lets
// fsck.exfat confirm that the result is a valid volume before we read it;
// after our own changes fsck.exfat must find the volume clean again.
#include "tests/unit/fatfs_fixture.h"

using namespace fattest;

namespace {

// A std::map model of path to content is kept in step with every change, first through ExfatWriter
// and then through the library, and compared with the tree the library lists. fsck.exfat and
// ExfatWriter::verify judge the raw bytes independently, before the library's first access and
// after its last change.
TEST(FatExfat, AVolumeMadeByMkfsExfatIsReadAndChangedAsFsckExfatAccepts) {
    FATTEST_REQUIRE_TOOLS("mkfs.exfat", "fsck.exfat");
    TempDir tmp;
    std::string img = tmp.file("x.img");
    ASSERT_EQ(run("truncate -s 8M " + shq(img) + " && mkfs.exfat -L EXFATVOL " + shq(img)).status, 0);
    std::vector<uint8_t> data = read_file(img);
    // The writer keeps a reference to data, so what it adds lands directly in this vector.
    ExfatWriter w(data);
    // bitmap stays 0 when the root directory's first cluster has no allocation bitmap entry;
    // allocating would then index the cluster heap with an invalid number.
    ASSERT_NE(w.bitmap, 0u);
    const size_t cs = w.csize();
    Tree model;
    // Adds one file to the image and to the model together. The default for valid is the largest
    // size_t, which the clamp turns into "the whole content is valid". The model expects zeros
    // after the valid length.
    auto file = [&](uint32_t dir, const std::string &path, const std::string &c, bool contiguous, size_t valid = ~(size_t)0) {
        valid = std::min(valid, c.size());
        w.file(dir, path.substr(path.rfind('/') + 1), c, contiguous, valid);
        model[path] = Node{false, c.substr(0, valid) + std::string(c.size() - valid, '\0')};
    };
    file(w.root, "/hello.txt", "Hello from exFAT\n", true);
    file(w.root, "/empty", "", true);
    // 5 * cs + 77 bytes need six clusters, and the non-contiguous allocation leaves a gap after
    // each, so the file has six fragments. The link map check below counts on that number.
    file(w.root, "/Fragmented Data.bin", pattern(cs * 5 + 77, 9), false);
    file(w.root, "/a much longer name than fifteen characters.txt", pattern(cs + 1, 4), true);
    file(w.root, "/Ünïcödé.txt", "unicode", false);
    // The writer stores the pattern in both clusters in full, so a reader that ignored the valid
    // length would return pattern bytes instead of the last cs - 10 zeros.
    file(w.root, "/partly written.bin", pattern(2 * cs, 6), false, cs + 10); // past the valid length: zeros
    uint32_t sub = w.mkdir(w.root, "Sub Folder");
    model["/Sub Folder"] = Node{true, ""};
    file(sub, "/Sub Folder/inner.txt", pattern(3 * cs, 5), true);
    write_file(img, data.data(), data.size());
    CmdResult chk = run("fsck.exfat -n " + shq(img));
    // A mistake in the writer itself has to stop the test here, or it would look like a failure of
    // the library.
    ASSERT_EQ(chk.status, 0) << chk.out;
    ASSERT_NE(chk.out.find("clean"), std::string::npos) << chk.out;
    ASSERT_EQ(w.verify(), std::vector<std::string>{});

    auto vol = make_volume();
    // This copies the image. From here on the library changes only the volume's copy, and w still
    // describes the state before those changes.
    vol->disk.data = data;
    FATFS *fs = &vol->fs;
    ASSERT_EQ(f_mount(fs), FR_OK);
    EXPECT_EQ(fs->fs_type, FS_EXFAT);
    EXPECT_EQ(fs->csize * 512u, cs);
    Tree ours;
    ASSERT_EQ(our_tree(fs, ours), FR_OK);
    EXPECT_EQ(ours, model) << "ours:\n" << ours << "model:\n" << model;

    FILINFO fi;
    // Only the case differs from the stored names. The lookup must succeed and still report the
    // stored spelling. The later lookup of the accented name does the same for letters outside
    // ASCII.
    ASSERT_EQ(f_stat(fs, "/SUB FOLDER/INNER.TXT", &fi), FR_OK);
    EXPECT_STREQ(fi.fname, "inner.txt");
    EXPECT_EQ(fi.fsize, 3 * cs);
    // kTestTime packs the date in its upper 16 bits and the time in its lower 16, the way the
    // writer stored it.
    EXPECT_EQ(fi.fdate, (WORD)(kTestTime >> 16));
    EXPECT_EQ(fi.ftime, (WORD)kTestTime);
    ASSERT_EQ(f_stat(fs, "/ünïcödé.TXT", &fi), FR_OK);
    ASSERT_EQ(f_chdir(fs, "Sub Folder"), FR_OK);
    std::string got;
    ASSERT_EQ(read_whole(fs, "inner.txt", got), FR_OK);
    ASSERT_EQ(f_chdir(fs, "/"), FR_OK);
    char label[40];
    ASSERT_EQ(f_getlabel(fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "EXFATVOL");
    DWORD nfree;
    ASSERT_EQ(f_getfree(fs, &nfree), FR_OK);
    // Has to come before the first change, because w counts the free clusters of the untouched
    // image.
    EXPECT_EQ(nfree, w.free_count());

    // Fast seek over the FAT-chained file and the contiguous one.
    for (const char *p : {"/Fragmented Data.bin", "/a much longer name than fifteen characters.txt"}) {
        FIL f;
        ASSERT_EQ(f_open(fs, &f, p, FA_READ), FR_OK);
        // The first item tells the library how many items the table has. 32 items leave room for
        // 15 fragments, as each takes two and the table needs two more.
        DWORD map[32] = {32};
        f.cltbl = map;
        ASSERT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_OK);
        const std::string &c = model[p].content;
        // Offsets on both sides of a cluster boundary, inside a later cluster and at the last
        // byte. The second file has cs + 1 bytes, so 2 * cs + 3 lies past its end and is skipped.
        for (size_t ofs : {(size_t)0, cs - 1, cs, 2 * cs + 3, c.size() - 1}) {
            if (ofs >= c.size()) {
                continue;
            }
            ASSERT_EQ(f_lseek(&f, ofs), FR_OK);
            char b[40];
            UINT br;
            ASSERT_EQ(f_read(&f, b, sizeof(b), &br), FR_OK);
            // substr stops at the end of the content just as the read does, so the last offset
            // expects a single byte.
            EXPECT_EQ(std::string(b, br), c.substr(ofs, sizeof(b))) << p << " at " << ofs;
        }
        // CREATE_LINKMAP leaves the number of items used in map[0]: two per fragment plus two. Six
        // fragments give 14, and the contiguous file's one fragment gives 4.
        EXPECT_EQ(map[0], strstr(p, "Frag") ? 2u + 2 * 6 : 4u);
        f_close(&f);
    }

    // Changes: files of awkward sizes (contiguous, then broken into chains by
    // interleaved growth), append, overwrite, truncate, a directory that has
    // to grow, renames across directories, removal, utime and the label.
    for (size_t n : {(size_t)0, (size_t)1, cs - 1, cs, cs + 1, 3 * cs + 7}) {
        std::string p = "/made " + std::to_string(n) + ".bin";
        ASSERT_EQ(write_whole(fs, p, pattern(n, (unsigned)n)), FR_OK) << p;
        model[p] = Node{false, pattern(n, (unsigned)n)};
    }
    {
        FIL a, b;
        ASSERT_EQ(f_open(fs, &a, "/interleaved a", FA_WRITE | FA_CREATE_NEW), FR_OK);
        ASSERT_EQ(f_open(fs, &b, "/interleaved b", FA_WRITE | FA_CREATE_NEW), FR_OK);
        std::string ca, cb;
        for (int i = 0; i < 4; i++) {
            // The two files use different seeds, so a cluster that ended up in the wrong file
            // would show as a content mismatch.
            std::string pa = pattern(cs, 50 + i), pb = pattern(cs, 60 + i);
            UINT bw;
            ASSERT_EQ(f_write(&a, pa.data(), (UINT)cs, &bw), FR_OK);
            ASSERT_EQ(f_write(&b, pb.data(), (UINT)cs, &bw), FR_OK);
            ca += pa, cb += pb;
        }
        // Closing writes the final sizes to the directory entries, which the listing below depends
        // on.
        ASSERT_EQ(f_close(&a), FR_OK);
        ASSERT_EQ(f_close(&b), FR_OK);
        model["/interleaved a"] = Node{false, ca};
        model["/interleaved b"] = Node{false, cb};
    }
    ASSERT_EQ(write_whole(fs, "/hello.txt", "more", FA_WRITE | FA_OPEN_APPEND), FR_OK);
    model["/hello.txt"].content += "more";
    {
        FIL f;
        ASSERT_EQ(f_open(fs, &f, "/Fragmented Data.bin", FA_READ | FA_WRITE), FR_OK);
        // Six bytes from 2 * cs - 3 put three in the second cluster and three in the third, which
        // are not neighbours on the disk.
        ASSERT_EQ(f_lseek(&f, 2 * cs - 3), FR_OK);
        UINT bw;
        ASSERT_EQ(f_write(&f, "ACROSS", 6, &bw), FR_OK);
        // f_truncate cuts at the current position. 4 * cs + 1 bytes keep five of the six clusters,
        // the fifth for a single byte, and the sixth must become free again.
        ASSERT_EQ(f_lseek(&f, 4 * cs + 1), FR_OK);
        ASSERT_EQ(f_truncate(&f), FR_OK);
        ASSERT_EQ(f_close(&f), FR_OK);
        std::string &c = model["/Fragmented Data.bin"].content;
        c.replace(2 * cs - 3, 6, "ACROSS");
        c.resize(4 * cs + 1);
    }
    // The default mode truncates the existing file, so its two clusters shrink to what nine bytes
    // need.
    ASSERT_EQ(write_whole(fs, "/a much longer name than fifteen characters.txt", "short now"), FR_OK);
    model["/a much longer name than fifteen characters.txt"].content = "short now";
    ASSERT_EQ(f_mkdir(fs, "/New Dir"), FR_OK);
    model["/New Dir"] = Node{true, ""};
    // The names have 31 or 32 characters and take three name entries, so a set is 5 * 32 = 160
    // bytes and sixty sets take 9600.
    for (int i = 0; i < 60; i++) { // more sets than one cluster of the directory holds
        std::string p = "/New Dir/entry with a long name number " + std::to_string(i);
        ASSERT_EQ(write_whole(fs, p, std::to_string(i)), FR_OK) << p;
        model[p] = Node{false, std::to_string(i)};
    }
    ASSERT_EQ(f_rename(fs, "/hello.txt", "/New Dir/Hello Moved.txt"), FR_OK);
    model["/New Dir/Hello Moved.txt"] = model["/hello.txt"];
    model.erase("/hello.txt");
    ASSERT_EQ(f_rename(fs, "/Sub Folder", "/New Dir/Sub Folder Moved"), FR_OK);
    // Model keys are full paths, so moving a directory means giving a new key to its child as
    // well.
    model["/New Dir/Sub Folder Moved"] = model["/Sub Folder"];
    model["/New Dir/Sub Folder Moved/inner.txt"] = model["/Sub Folder/inner.txt"];
    model.erase("/Sub Folder");
    model.erase("/Sub Folder/inner.txt");
    // A search for the new name finds the file being renamed, which must not count as a name that
    // is already taken.
    ASSERT_EQ(f_rename(fs, "/empty", "/EMPTY"), FR_OK); // spelling only
    model["/EMPTY"] = model["/empty"];
    model.erase("/empty");
    // A directory cannot move below itself. This call and the unlink of a directory with entries
    // must both fail and change nothing, so the model stays as it is.
    EXPECT_EQ(f_rename(fs, "/New Dir", "/New Dir/Sub Folder Moved/x"), FR_INVALID_NAME);
    EXPECT_EQ(f_unlink(fs, "/New Dir"), FR_DENIED);
    ASSERT_EQ(f_unlink(fs, "/made 1.bin"), FR_OK);
    model.erase("/made 1.bin");
    // Made and removed without touching the model: the cluster it took must be free again, which
    // w2.verify checks against the bitmap at the end.
    ASSERT_EQ(f_mkdir(fs, "/gone"), FR_OK);
    ASSERT_EQ(f_unlink(fs, "/gone"), FR_OK);
    FILINFO t{};
    // Packed FAT date 2001-02-03 and time 04:05:06; seconds are stored halved, hence 3.
    t.fdate = (WORD)(((2001 - 1980) << 9) | (2 << 5) | 3);
    t.ftime = (WORD)((4 << 11) | (5 << 5) | 3);
    ASSERT_EQ(f_utime(fs, "/EMPTY", &t), FR_OK);
    ASSERT_EQ(f_stat(fs, "/EMPTY", &fi), FR_OK);
    EXPECT_EQ(fi.fdate, t.fdate);
    ASSERT_EQ(f_setlabel(fs, "Changed"), FR_OK);
    ASSERT_EQ(f_getlabel(fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "Changed");

    // our_tree only adds to the map, so without this the old names of moved and removed files
    // would remain.
    ours.clear();
    ASSERT_EQ(our_tree(fs, ours), FR_OK);
    EXPECT_EQ(ours, model) << "ours:\n" << ours << "model:\n" << model;
    save_image(vol->disk, img);
    chk = run("fsck.exfat -n " + shq(img));
    EXPECT_EQ(chk.status, 0) << chk.out;
    EXPECT_NE(chk.out.find("clean"), std::string::npos) << chk.out;
    // A fresh mount of the saved bytes sees the same tree.
    auto again = make_volume();
    again->disk.data = read_file(img);
    ASSERT_EQ(f_mount(&again->fs), FR_OK);
    Tree reread;
    ASSERT_EQ(our_tree(&again->fs, reread), FR_OK);
    EXPECT_EQ(reread, model);
    DWORD nfree2;
    ASSERT_EQ(f_getfree(&again->fs, &nfree2), FR_OK);
    // A second writer over the reloaded bytes reads the bitmap by itself, which gives a free count
    // that does not come from the library.
    ExfatWriter w2(again->disk.data);
    EXPECT_EQ(nfree2, w2.free_count());
    EXPECT_EQ(w2.verify(), std::vector<std::string>{});
}

// One set of f_mkfs options. The name becomes the suffix of the test's name, so it must be unique
// and made of letters, digits and underscores.
struct ExfatMkfsCase {
    const char *name;
    BYTE opt;
    size_t mib;
    // Cluster size in bytes; 0 leaves the choice to f_mkfs.
    DWORD au;
};

class ExfatMkfs : public ::testing::TestWithParam<ExfatMkfsCase> {};

// Formats a zeroed RAM disk with each option set, fills it through the library, then has the host
// tools and the checker read the resulting volume.
TEST_P(ExfatMkfs, MakesAVolumeThatFsckExfatAcceptsAndThatTakesFiles) {
    FATTEST_REQUIRE_TOOLS("fsck.exfat");
    const ExfatMkfsCase c = GetParam();
    auto vol = make_volume(c.mib << 20);
    FATFS *fs = &vol->fs;
    BYTE work[512];
    ASSERT_EQ(f_mkfs(fs, c.opt, c.au, work, sizeof(work)), FR_OK);
    ASSERT_EQ(f_mount(fs), FR_OK);
    ASSERT_EQ(fs->fs_type, FS_EXFAT);
    // Start sector of the volume: 0 when it fills the disk without a partition table, otherwise
    // read from the table.
    uint32_t first = 0;
    if (!(c.opt & FM_SFD)) {
        // The first partition entry is at byte 446 of sector 0, with the type at +4 and the start
        // sector at +8. 0x07 is the type used for exFAT. The start is at byte 454, which is not
        // aligned for a uint32_t, hence memcpy.
        EXPECT_EQ(vol->disk.data[446 + 4], 0x07);
        memcpy(&first, vol->disk.data.data() + 446 + 8, 4);
    }
    DWORD nfree;
    ASSERT_EQ(f_getfree(fs, &nfree), FR_OK);
    Tree model;
    ASSERT_EQ(f_mkdir(fs, "/lib"), FR_OK);
    model["/lib"] = Node{true, ""};
    for (int i = 0; i < 5; i++) {
        std::string p = "/lib/Ünïcödé file " + std::to_string(i) + ".py";
        // Sizes run from 0 to 20000 bytes. The largest takes 20 clusters of 1024 bytes, but only
        // one of 65536.
        model[p] = Node{false, pattern(5000 * i, i)};
        ASSERT_EQ(write_whole(fs, p, model[p].content), FR_OK);
    }
    ASSERT_EQ(f_setlabel(fs, "FERROLITE"), FR_OK);
    Tree ours;
    ASSERT_EQ(our_tree(fs, ours), FR_OK);
    EXPECT_EQ(ours, model);
    TempDir tmp;
    std::string img = tmp.file("v.img");
    // fsck.exfat and ExfatWriter expect the boot sector at byte 0, so the sectors before the
    // partition are left out.
    save_image(vol->disk, img, first, vol->disk.sectors() - first);
    CmdResult chk = run("fsck.exfat -n " + shq(img));
    EXPECT_EQ(chk.status, 0) << chk.out;
    EXPECT_NE(chk.out.find("clean"), std::string::npos) << chk.out;
    std::vector<uint8_t> bytes = read_file(img);
    ExfatWriter w(bytes);
    EXPECT_EQ(w.verify(), std::vector<std::string>{});
    CmdResult lab = run("exfatlabel " + shq(img));
    EXPECT_NE(lab.out.find("FERROLITE"), std::string::npos) << lab.out;
}

constexpr ExfatMkfsCase kExfatMkfs[] = {
    {"sfd_auto_clusters", FM_EXFAT | FM_SFD, 8, 0},
    {"with_table_small_clusters", FM_EXFAT, 16, 1024},
    {"sfd_large_clusters", FM_EXFAT | FM_SFD, 40, 65536},
};

INSTANTIATE_TEST_SUITE_P(Options, ExfatMkfs, ::testing::ValuesIn(kExfatMkfs),
                         [](const ::testing::TestParamInfo<ExfatMkfsCase> &i) { return std::string(i.param.name); });

// Asks for exactly one cluster more than is left, then checks that the shortfall, the free count
// and the bitmap agree.
TEST(FatExfat, FillingAnExfatVolumeGivesAShortWriteAndAConsistentBitmap) {
    FATTEST_REQUIRE_TOOLS("mkfs.exfat", "fsck.exfat");
    TempDir tmp;
    std::string img = tmp.file("full.img");
    // The cluster size is fixed because the byte counts below multiply clusters by 4096.
    ASSERT_EQ(run("truncate -s 4M " + shq(img) + " && mkfs.exfat -c 4096 " + shq(img)).status, 0);
    auto vol = make_volume();
    load_image(vol->disk, img);
    FATFS *fs = &vol->fs;
    ASSERT_EQ(f_mount(fs), FR_OK);
    DWORD nfree;
    // Taken before /small exists. That file then uses one cluster, so nfree - 1 remain for /fill.
    ASSERT_EQ(f_getfree(fs, &nfree), FR_OK);
    ASSERT_EQ(write_whole(fs, "/small", "x"), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(fs, &f, "/fill", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    std::string data = pattern((size_t)nfree * 4096, 1);
    UINT bw;
    // A full volume is not an error code here: the call returns FR_OK and bw tells how much was
    // stored.
    ASSERT_EQ(f_write(&f, data.data(), (UINT)data.size(), &bw), FR_OK);
    EXPECT_EQ(bw, (nfree - 1) * 4096u);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_getfree(fs, &nfree), FR_OK);
    EXPECT_EQ(nfree, 0u);
    // A new directory needs a cluster of its own, and none is left.
    EXPECT_EQ(f_mkdir(fs, "/nodir"), FR_DENIED);
    ASSERT_EQ(f_unlink(fs, "/small"), FR_OK);
    std::string got;
    ASSERT_EQ(read_whole(fs, "/fill", got), FR_OK);
    EXPECT_EQ(got, data.substr(0, bw));
    save_image(vol->disk, img);
    CmdResult chk = run("fsck.exfat -n " + shq(img));
    EXPECT_NE(chk.out.find("clean"), std::string::npos) << chk.out;
    ExfatWriter w(vol->disk.data);
    EXPECT_EQ(w.verify(), std::vector<std::string>{});
    // The one cluster that /small gave back.
    EXPECT_EQ(w.free_count(), 1u);
}

// Each case spoils one structure of a good volume. Mounting must report FR_INT_ERR, so a caller
// can tell a damaged volume from a disk without a file system.
TEST(FatExfat, ADamagedExfatVolumeIsNeverTakenForAnEmptyDisk) {
    FATTEST_REQUIRE_TOOLS("mkfs.exfat");
    TempDir tmp;
    std::string img = tmp.file("x.img");
    ASSERT_EQ(run("truncate -s 4M " + shq(img) + " && mkfs.exfat " + shq(img)).status, 0);
    std::vector<uint8_t> good = read_file(img);
    ExfatWriter w(good);
    // offset also selects how the damage is done: 108 changes one byte, offsets beyond the boot
    // sector remove the bitmap entry and ignore value, and the others overwrite four bytes.
    struct {
        const char *name;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"cluster count zero", 92, 0},
        {"root cluster out of range", 96, 0xFFFFFF00},
        {"fat offset inside the boot region", 80, 3},
        {"sector size 4096", 108, 12},
        {"bitmap entry gone", (size_t)(w.clust(w.root) - good.data()), 0},
    };
    for (auto &c : cases) {
        auto vol = make_volume();
        // A new copy for each case, so damage does not add up.
        vol->disk.data = good;
        if (c.offset == 108) {
            // One byte only, since byte 109 next to it holds the cluster size. The value 12 is a
            // power of two: 2^12 = 4096.
            vol->disk.data[108] = (uint8_t)c.value;
        } else if (c.offset > 512) {
            // Looks through the root directory's first cluster in steps of one 32-byte entry.
            // Clearing the top bit of the type marks the entry as not in use.
            for (uint32_t o = 0; o < w.csize(); o += 32) {
                if (vol->disk.data[c.offset + o] == 0x81) {
                    vol->disk.data[c.offset + o] = 0x01; // a deleted bitmap entry
                }
            }
        } else {
            memcpy(vol->disk.data.data() + c.offset, &c.value, 4);
        }
        EXPECT_EQ(f_mount(&vol->fs), FR_INT_ERR) << c.name;
    }
}

} // namespace
