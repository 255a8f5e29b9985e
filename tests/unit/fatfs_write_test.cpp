// Changes made through our library must leave volumes that fsck.fat finds
// clean and that mtools reads back exactly: files of every awkward size,
// appends, truncation, renames across directories, removal, utime, labels,
// and volumes made by our own f_mkfs with each option.
#include "tests/unit/fatfs_fixture.h"

using namespace fattest;

namespace {

// The FAT width also forms the test name (FAT12, FAT16, FAT32), so each entry needs a different
// one.
constexpr Geometry kGeometries[] = {
    {12, 1440, "-s 1"},
    {16, 8192, "-s 2"},
    {32, 36864, "-s 1"},
};

// The append mode creates a missing file and otherwise starts writing at its end.
FRESULT append(FATFS *fs, const std::string &path, const std::string &data) {
    return write_whole(fs, path, data, FA_WRITE | FA_OPEN_APPEND);
}

// Checks a saved image against a model: fsck clean, mtools' tree equal.
void expect_image_matches(const std::string &img, const Tree &model, uint64_t offset = 0) {
    Tree theirs;
    ASSERT_TRUE(mtools_tree(img, theirs, offset));
    EXPECT_EQ(theirs, model) << "mtools:\n" << theirs << "model:\n" << model;
}

class WriteFixture : public ::testing::TestWithParam<Geometry> {};

TEST_P(WriteFixture, OurChangesAreFsckCleanAndReadBackByMtools) {
    FATTEST_REQUIRE_TOOLS("mkfs.fat", "fsck.fat", "mdir", "mtype", "mlabel");
    const Geometry g = GetParam();
    TempDir tmp;
    // The starting volume comes from mkfs.fat, so the library has to work within a layout it did
    // not choose.
    std::string img = mkfs_fat_image(tmp, "w.img", g.bits, g.kib, g.mkfs_args);
    auto vol = make_volume();
    load_image(vol->disk, img);
    FATFS *fs = &vol->fs;
    ASSERT_EQ(f_mount(fs), FR_OK);
    const size_t cl = (size_t)fs->csize * 512;
    // The model maps full paths to what should exist. Each lasting change is made both on the
    // volume and here, and the two are compared at the end.
    Tree model;
    // A failed ASSERT leaves only this lambda, before the model is touched; the test itself runs
    // on.
    auto file = [&](const std::string &p, const std::string &c) {
        ASSERT_EQ(write_whole(fs, p, c), FR_OK) << p;
        model[p] = Node{false, c};
    };
    auto dir = [&](const std::string &p) {
        ASSERT_EQ(f_mkdir(fs, p.c_str()), FR_OK) << p;
        model[p] = Node{true, ""};
    };

    dir("/docs");
    dir("/docs/Project Notes");
    dir("/.fseventsd"); // names that start with a dot
    file("/.fseventsd/no_log", "");
    file("/.metadata_never_index", "");
    dir("/.Trash-1000");
    dir("/tmp");
    // The sizes sit on and beside sector and cluster borders. With 512-byte clusters some of them
    // coincide, which does no harm because the names use the index. Files 0, 1 and 9 (empty, 1
    // byte and 20000 bytes) are used again below.
    const size_t sizes[] = {0, 1, 511, 512, 513, cl - 1, cl, cl + 1, 3 * cl + 17, 20000};
    for (size_t i = 0; i < sizeof(sizes) / sizeof(sizes[0]); i++) {
        file("/docs/file number " + std::to_string(i) + ".bin", pattern(sizes[i], (unsigned)i));
    }
    file("/hello.txt", "Hello");
    ASSERT_EQ(append(fs, "/hello.txt", ", world"), FR_OK);
    // The file grows to 5 + 7 + 600 = 612 bytes, so this append begins inside the first sector and
    // ends in the second.
    ASSERT_EQ(append(fs, "/hello.txt", std::string(600, '!')), FR_OK);
    model["/hello.txt"].content += ", world" + std::string(600, '!');
    // 5 * cl + 3 bytes take six clusters; the 9 bytes written next need one, so five must return
    // to the free space. The free count compared with fsck.fat below would show a loss.
    file("/big.bin", pattern(5 * cl + 3, 99));
    file("/big.bin", "now small"); // create-always truncates and frees the rest

    // Overwrite in the middle of a file.
    {
        FIL f;
        ASSERT_EQ(f_open(fs, &f, "/docs/file number 9.bin", FA_READ | FA_WRITE), FR_OK);
        // Bytes 1000 to 1005 lie inside the second sector, so the rest of that sector must survive
        // the write.
        ASSERT_EQ(f_lseek(&f, 1000), FR_OK);
        UINT bw;
        ASSERT_EQ(f_write(&f, "MIDDLE", 6, &bw), FR_OK);
        ASSERT_EQ(bw, 6u);
        EXPECT_EQ(f.fptr, 1006u);
        ASSERT_EQ(f_close(&f), FR_OK);
        EXPECT_EQ(f.obj.fs, nullptr);
        model["/docs/file number 9.bin"].content.replace(1000, 6, "MIDDLE");
    }
    // Seeking past the end of a writable file grows it with a zero-filled gap.
    {
        FIL f;
        ASSERT_EQ(f_open(fs, &f, "/sparse.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
        ASSERT_EQ(f_lseek(&f, 3 * cl + 5), FR_OK);
        UINT bw;
        ASSERT_EQ(f_write(&f, "end", 3, &bw), FR_OK);
        ASSERT_EQ(f_close(&f), FR_OK);
        std::string got;
        ASSERT_EQ(read_whole(fs, "/sparse.bin", got), FR_OK);
        // The seek target 3 * cl + 5 plus the three bytes of "end" gives 3 * cl + 8.
        ASSERT_EQ(got.size(), 3 * cl + 8);
        EXPECT_EQ(got.substr(3 * cl + 5), "end");
        model["/sparse.bin"] = Node{false, got};
    }

    // Names at the limits: 255 UTF-16 units, characters outside the BMP
    // (surrogate pairs), and 120 names sharing one short-name basis, which
    // need numeric tails past ~9, ~99 and into the hashed ones.
    file("/" + std::string(251, 'L') + ".txt", "longest");
    dir("/tails");
    for (int i = 0; i < 120; i++) {
        file("/tails/same basis name " + std::to_string(i) + ".text", std::to_string(i));
    }
    {
        // This name is written directly and not through the file helper, which keeps it out of the
        // model. The lookup in capitals must find it, and fname must return the case it was
        // created with.
        ASSERT_EQ(write_whole(fs, "/\xF0\x9F\x99\x82 smile.txt", ":)"), FR_OK);
        FILINFO fi;
        ASSERT_EQ(f_stat(fs, "/\xF0\x9F\x99\x82 SMILE.TXT", &fi), FR_OK);
        EXPECT_STREQ(fi.fname, "\xF0\x9F\x99\x82 smile.txt");
        ASSERT_EQ(f_unlink(fs, "/\xF0\x9F\x99\x82 smile.txt"), FR_OK); // mtools cannot show it
        // 0xC3 announces a two-byte UTF-8 character, but "(" cannot continue one, so the name is
        // rejected before any lookup result matters.
        EXPECT_EQ(f_stat(fs, "/bad\xC3(utf8", &fi), FR_INVALID_NAME);
    }
    // Many long names in one directory: the directory grows past a cluster.
    for (int i = 0; i < 30; i++) {
        // A name of 36 or 37 characters takes three long-name entries and one short entry, 128
        // bytes in all. Thirty of them and the two dot entries make 3904 bytes, which is eight
        // clusters of 512 bytes.
        file("/docs/Project Notes/a rather long note name number " + std::to_string(i) + ".txt", std::to_string(i));
    }
    // Renames: a file across directories, a directory (its ".." must follow),
    // and a change of case only.
    ASSERT_EQ(f_rename(fs, "/docs/file number 1.bin", "/tmp/moved file.bin"), FR_OK);
    model["/tmp/moved file.bin"] = model["/docs/file number 1.bin"];
    model.erase("/docs/file number 1.bin");
    ASSERT_EQ(f_rename(fs, "/docs/Project Notes", "/tmp/Renamed Notes"), FR_OK);
    // Moving a directory moves all paths below it, so each matching key is re-added under the new
    // prefix before the old one is erased. The new keys begin with "/tmp" and cannot match again,
    // so the loop ends even if it meets them.
    for (auto it = model.begin(); it != model.end();) {
        if (it->first.rfind("/docs/Project Notes", 0) == 0) {
            model["/tmp/Renamed Notes" + it->first.substr(strlen("/docs/Project Notes"))] = it->second;
            it = model.erase(it);
        } else {
            ++it;
        }
    }
    // Names compare without regard to case, so the target already exists as the source itself.
    // That must not count as FR_EXIST.
    ASSERT_EQ(f_rename(fs, "/tmp/moved file.bin", "/tmp/MOVED File.bin"), FR_OK);
    model["/tmp/MOVED File.bin"] = model["/tmp/moved file.bin"];
    model.erase("/tmp/moved file.bin");
    // The new name has no leading slash and resolves against the current directory, which is still
    // the root.
    ASSERT_EQ(f_rename(fs, "/hello.txt", "HELLO.TXT"), FR_OK); // to a pure 8.3 name
    model["/HELLO.TXT"] = model["/hello.txt"];
    model.erase("/hello.txt");

    // Refusals.
    EXPECT_EQ(f_rename(fs, "/tmp", "/tmp/Renamed Notes/inside"), FR_INVALID_NAME);
    // Refused calls are not entered in the model, so one that changed the volume halfway would
    // show up in the tree comparisons below.
    EXPECT_EQ(f_rename(fs, "/big.bin", "/HELLO.TXT"), FR_EXIST);
    EXPECT_EQ(f_rename(fs, "/nothing", "/x"), FR_NO_FILE);
    EXPECT_EQ(f_unlink(fs, "/tmp"), FR_DENIED); // not empty
    EXPECT_EQ(f_mkdir(fs, "/tmp"), FR_EXIST);
    EXPECT_EQ(f_mkdir(fs, "/missing/x"), FR_NO_PATH);
    FIL f;
    EXPECT_EQ(f_open(fs, &f, "/big.bin", FA_WRITE | FA_CREATE_NEW), FR_EXIST);
    EXPECT_EQ(f_open(fs, &f, "/tmp", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(fs, &f, "/tmp", FA_WRITE | FA_CREATE_ALWAYS), FR_DENIED);
    EXPECT_EQ(f_open(fs, &f, "/bad|name", FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME);
    // 256 characters is one more than the longest name allowed; the 255-character name above was
    // accepted.
    EXPECT_EQ(f_open(fs, &f, (std::string("/") + std::string(256, 'x')).c_str(), FA_WRITE | FA_CREATE_ALWAYS),
              FR_INVALID_NAME);

    // Removal of files and of an empty directory.
    ASSERT_EQ(f_unlink(fs, "/docs/file number 0.bin"), FR_OK);
    model.erase("/docs/file number 0.bin");
    ASSERT_EQ(f_mkdir(fs, "/gone"), FR_OK);
    ASSERT_EQ(f_unlink(fs, "/gone"), FR_OK);
    EXPECT_EQ(f_unlink(fs, "/gone"), FR_NO_FILE);

    // utime and the label.
    FILINFO fi{};
    // A FAT date keeps years since 1980 from bit 9, the month from bit 5 and the day below.
    // 2001-02-03 becomes (21 << 9) | (2 << 5) | 3 = 0x2A43.
    fi.fdate = (WORD)(((2001 - 1980) << 9) | (2 << 5) | 3);
    // Seconds are stored in steps of two, so the 3 stands for 6 and the time is 04:05:06.
    fi.ftime = (WORD)((4 << 11) | (5 << 5) | 3);
    ASSERT_EQ(f_utime(fs, "/HELLO.TXT", &fi), FR_OK);
    FILINFO st;
    ASSERT_EQ(f_stat(fs, "/HELLO.TXT", &st), FR_OK);
    EXPECT_EQ(st.fdate, fi.fdate);
    EXPECT_EQ(st.ftime, fi.ftime);
    ASSERT_EQ(f_setlabel(fs, "My Drive"), FR_OK);
    char label[40];
    ASSERT_EQ(f_getlabel(fs, label, nullptr), FR_OK);
    // FAT labels are kept in capitals, so the mixed-case name comes back changed.
    EXPECT_STREQ(label, "MY DRIVE");

    Tree ours;
    ASSERT_EQ(our_tree(fs, ours), FR_OK);
    EXPECT_EQ(ours, model);
    save_image(vol->disk, img);
    FsckReport rep = fsck(img);
    EXPECT_TRUE(rep.clean) << rep.out;
    DWORD nfree;
    ASSERT_EQ(f_getfree(fs, &nfree), FR_OK);
    // The library's free count is checked against clusters that fsck.fat counted by itself.
    EXPECT_EQ(nfree, rep.total - rep.used);
    expect_image_matches(img, model);
    CmdResult lab = run("mlabel -s -i " + mimg(img) + " ::");
    EXPECT_NE(lab.out.find("MY DRIVE"), std::string::npos) << lab.out;
    CmdResult listing = run("mdir -i " + mimg(img) + " ::/HELLO.TXT");
    // The host tool shows the date set through f_utime, which proves that it reached the directory
    // entry on the disk.
    EXPECT_NE(listing.out.find("2001-02-03"), std::string::npos) << listing.out;

    // Removing the label clears both copies.
    ASSERT_EQ(f_setlabel(fs, ""), FR_OK);
    ASSERT_EQ(f_getlabel(fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "");
    save_image(vol->disk, img);
    rep = fsck(img);
    EXPECT_TRUE(rep.clean) << rep.out;
    // This label has 14 characters and a FAT label holds 11; the next one has a character that
    // labels forbid.
    EXPECT_EQ(f_setlabel(fs, "TOO LONG LABEL"), FR_INVALID_NAME);
    EXPECT_EQ(f_setlabel(fs, "a*b"), FR_INVALID_NAME);
}

INSTANTIATE_TEST_SUITE_P(AllFatTypes, WriteFixture, ::testing::ValuesIn(kGeometries),
                         [](const ::testing::TestParamInfo<Geometry> &i) { return "FAT" + std::to_string(i.param.bits); });

// One f_mkfs call and its expected outcome. When want is an error, the test stops after checking
// that nothing mounts, and fs_type is not used.
struct MkfsCase {
    const char *name;
    BYTE opt;
    uint32_t kib;
    BYTE part;       // volume in this partition of a ready-made table (LBA 1)
    FRESULT want;
    BYTE fs_type;
};

// The sizes steer the choice of type. 2048 KiB is only 4096 sectors, far below the 65525 clusters
// FAT32 needs. 143360 KiB would give 71680 clusters of 2 KiB, too many for FAT16, so larger ones
// are required.
constexpr MkfsCase kMkfsCases[] = {
    {"fat12_sfd", FM_FAT | FM_SFD, 1024, 0, FR_OK, FS_FAT12},
    {"fat16_sfd", FM_FAT | FM_SFD, 16384, 0, FR_OK, FS_FAT16},
    {"fat32_sfd", FM_FAT32 | FM_SFD, 40960, 0, FR_OK, FS_FAT32},
    {"fat32_with_table", FM_FAT32, 65536, 0, FR_OK, FS_FAT32},
    {"fat32_too_small", FM_FAT32 | FM_SFD, 2048, 0, FR_MKFS_ABORTED, 0},
    {"any_with_table", FM_ANY, 4096, 0, FR_OK, FS_FAT12},
    {"any_sfd_small", FM_ANY | FM_SFD, 200, 0, FR_OK, FS_FAT12},
    {"fat_in_partition_one", FM_ANY, 2048, 1, FR_OK, FS_FAT12},
    {"fat16_large_clusters", FM_FAT | FM_SFD, 143360, 0, FR_OK, FS_FAT16},
};

class MkfsOptions : public ::testing::TestWithParam<MkfsCase> {};

TEST_P(MkfsOptions, FormatsAVolumeThatFsckAndMtoolsAccept) {
    FATTEST_REQUIRE_TOOLS("fsck.fat", "mdir", "mtype");
    const MkfsCase c = GetParam();
    auto vol = make_volume((size_t)c.kib * 1024);
    FATFS *fs = &vol->fs;
    if (c.part) {
        // A partition table like the flash drive's: one partition from LBA 1.
        uint8_t *mbr = vol->disk.data.data();
        // The first table entry starts at byte 446: the type is at offset 4, the first sector at 8
        // and the sector count at 12. The type 0x06 is just a start value, since the check below
        // expects 0x01 after a FAT12 format.
        mbr[446 + 4] = 0x06;
        mbr[446 + 8] = 1;
        // The partition covers all sectors but the one that holds the table: 4095 of 4096 for 2048
        // KiB.
        uint32_t n = vol->disk.sectors() - 1;
        memcpy(mbr + 446 + 12, &n, 4);
        mbr[510] = 0x55, mbr[511] = 0xAA;
        fs->part = c.part;
    }
    BYTE work[512];
    ASSERT_EQ(f_mkfs(fs, c.opt, 0, work, sizeof(work)), c.want);
    if (c.want != FR_OK) {
        EXPECT_EQ(f_mount(fs), FR_NO_FILESYSTEM);
        return;
    }
    ASSERT_EQ(f_mount(fs), FR_OK);
    EXPECT_EQ(fs->fs_type, c.fs_type);
    // The first sector of the volume stays 0 when there is no partition table, so the offsets
    // below fit both layouts.
    uint32_t first = 0;
    const uint8_t *d = vol->disk.data.data();
    if (!(c.opt & FM_SFD)) {
        EXPECT_EQ(d[510], 0x55);
        EXPECT_EQ(d[511], 0xAA);
        // The field lies at byte 454, which is not aligned for a 32-bit read, hence memcpy.
        memcpy(&first, d + 446 + 8, 4);
        EXPECT_EQ(fs->volbase, first);
        EXPECT_EQ(d[446 + 4], c.fs_type == FS_FAT32 ? 0x0C : c.fs_type == FS_FAT12 ? 0x01 : 0x06);
    }
    DWORD nfree;
    ASSERT_EQ(f_getfree(fs, &nfree), FR_OK);
    // The first two FAT entries stand for no cluster, and on FAT32 the root directory already
    // occupies one cluster.
    EXPECT_EQ(nfree, fs->n_fatent - 2 - (c.fs_type == FS_FAT32 ? 1 : 0));
    Tree model;
    ASSERT_EQ(f_mkdir(fs, "/lib"), FR_OK);
    model["/lib"] = Node{true, ""};
    std::string content = pattern(3 * fs->csize * 512 + 11, 7);
    ASSERT_EQ(write_whole(fs, "/lib/first file.txt", content), FR_OK);
    model["/lib/first file.txt"] = Node{false, content};
    ASSERT_EQ(f_setlabel(fs, "FERROLITE"), FR_OK);
    TempDir tmp;
    std::string whole = tmp.file("whole.img"), volume = tmp.file("volume.img");
    save_image(vol->disk, whole);
    // fsck.fat gets the volume cut out on its own, while mtools reads the whole disk with a byte
    // offset.
    save_image(vol->disk, volume, first, vol->disk.sectors() - first);
    FsckReport rep = fsck(volume);
    EXPECT_TRUE(rep.clean) << rep.out;
    EXPECT_EQ(rep.total, fs->n_fatent - 2);
    expect_image_matches(whole, model, (uint64_t)first * 512);
    CmdResult lab = run("mlabel -s -i " + mimg(whole, (uint64_t)first * 512) + " ::");
    EXPECT_NE(lab.out.find("FERROLITE"), std::string::npos) << lab.out;
}

INSTANTIATE_TEST_SUITE_P(EachOption, MkfsOptions, ::testing::ValuesIn(kMkfsCases),
                         [](const ::testing::TestParamInfo<MkfsCase> &i) { return std::string(i.param.name); });

TEST(FatMkfs, TooManyClustersForFat16AbortsAndFat32TakesOver) {
    // With 1 KiB clusters FAT16 counts at most 64 MiB; this disk is larger.
    auto vol = make_volume((size_t)80 * 1024 * 1024);
    BYTE work[512];
    // 80 MiB in clusters of 1 KiB makes 81920 clusters, above the 65524 that FAT16 can have.
    ASSERT_EQ(f_mkfs(&vol->fs, FM_FAT | FM_SFD, 1024, work, sizeof(work)), FR_MKFS_ABORTED);
    EXPECT_EQ(f_mount(&vol->fs), FR_NO_FILESYSTEM);
    ASSERT_EQ(f_mkfs(&vol->fs, FM_FAT32, 1024, work, sizeof(work)), FR_OK);
    ASSERT_EQ(f_mount(&vol->fs), FR_OK);
    EXPECT_EQ(vol->fs.fs_type, FS_FAT32);
    // The requested 1024 bytes are two sectors of 512.
    EXPECT_EQ(vol->fs.csize, 2);
    // A cluster size must be a power of two, which 1000 is not. The calls after it fail for a work
    // buffer smaller than one sector and for options that name no FAT type.
    EXPECT_EQ(f_mkfs(&vol->fs, FM_FAT, 1000, work, sizeof(work)), FR_INVALID_PARAMETER);
    EXPECT_EQ(f_mkfs(&vol->fs, FM_FAT, 0, work, 100), FR_INVALID_PARAMETER);
    EXPECT_EQ(f_mkfs(&vol->fs, 0, 0, work, sizeof(work)), FR_INVALID_PARAMETER);
}

} // namespace
