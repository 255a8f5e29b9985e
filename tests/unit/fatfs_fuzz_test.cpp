// Random damage: bytes of the boot sector, the FATs and the first directory
// clusters are overwritten at random, then every operation runs on the
// result. Any answer is acceptable except a crash, a hang, an access out of
// bounds (the sanitizer build) or a result code outside the error set.
#include <random>

#include "tests/unit/fatfs_fixture.h"

using namespace fattest;

namespace {

// One healthy volume is formatted and filled, then each round copies its image into a second
// volume, damages one to eight bytes and runs a fixed series of listings, writes, renames and
// seeks on it. Result codes are gathered in a vector and checked only after the series ends, so a
// failing call does not stop the later ones. The generators have fixed seeds, so a reported round
// number leads back to the same damage. FAT volumes come from f_mkfs, the exFAT one from
// mkfs.exfat.
bool acceptable(FRESULT r) {
    return r == FR_OK || r == FR_INT_ERR || r == FR_DISK_ERR || r == FR_NO_FILE || r == FR_NO_PATH ||
           r == FR_NO_FILESYSTEM || r == FR_DENIED || r == FR_EXIST || r == FR_INVALID_OBJECT ||
           r == FR_INVALID_NAME || r == FR_WRITE_PROTECTED;
}

// The mount result is recorded but not acted on, so the other calls also run after a failed mount.
// The last our_tree walks whatever the writes, the rename and the removal left behind. If
// /HELLO.TXT cannot be opened, its three results are missing and the step index of that last
// listing drops from 14 to 11.
void exercise(FATFS *fs, std::vector<FRESULT> &out) {
    out.push_back(f_mount(fs));
    Tree t;
    out.push_back(our_tree(fs, t));
    FILINFO fi;
    out.push_back(f_stat(fs, "/dir/sub/deep.txt", &fi));
    out.push_back(write_whole(fs, "/dir/new name.txt", pattern(2500, 4)));
    out.push_back(write_whole(fs, "/HELLO.TXT", "appended", FA_WRITE | FA_OPEN_APPEND));
    out.push_back(f_rename(fs, "/long file name.txt", "/dir/sub/renamed file.txt"));
    out.push_back(f_unlink(fs, "/dir/sub/deep.txt"));
    out.push_back(f_mkdir(fs, "/dir/made"));
    char label[40];
    out.push_back(f_getlabel(fs, label, nullptr));
    out.push_back(f_setlabel(fs, "FUZZ"));
    DWORD n;
    out.push_back(f_getfree(fs, &n));
    FIL f;
    if (f_open(fs, &f, "/HELLO.TXT", FA_READ) == FR_OK) {
        // Element 0 tells f_lseek how many entries the array has; CREATE_LINKMAP then follows the
        // file's cluster chain and fills in the fragments.
        DWORD map[16] = {16};
        f.cltbl = map;
        out.push_back(f_lseek(&f, CREATE_LINKMAP));
        // With the map detached, the next seek follows the FAT chain itself instead of the table.
        f.cltbl = nullptr;
        out.push_back(f_lseek(&f, 1000));
        char b[64];
        UINT br;
        out.push_back(f_read(&f, b, sizeof(b), &br));
        f_close(&f);
    }
    t.clear();
    out.push_back(our_tree(fs, t));
}

// Puts the healthy image back into the volume and forgets the last mount.
void reset(Volume *vol, const Volume *healthy) {
    vol->disk.data = healthy->disk.data; // reuses the buffer: the images are large
    // This also wipes the drive pointer and the disk callback, so both must be set again
    // afterwards.
    memset(&vol->fs, 0, sizeof(vol->fs));
    vol->fs.drv = &vol->disk;
    vol->fs.diskio = &ram_diskio;
}

void expect_acceptable(const std::vector<FRESULT> &results, int round) {
    for (size_t i = 0; i < results.size(); i++) {
        EXPECT_TRUE(acceptable(results[i])) << "round " << round << " step " << i << ": " << results[i];
    }
}

struct FuzzCase {
    const char *name;
    BYTE opt;
    size_t kib;
    int rounds;
};

// FM_SFD puts the file system at sector 0. The last case leaves it out, so a partition table comes
// first and can be damaged too. Each round copies the whole image, so the cost grows with kib
// times rounds.
constexpr FuzzCase kFuzz[] = {
    {"fat12", FM_FAT | FM_SFD, 512, 300},
    {"fat16", FM_FAT | FM_SFD, 4096, 200},
    {"fat32", FM_FAT32 | FM_SFD, 34816, 60},
    {"fat12_with_table", FM_ANY, 1024, 150},
};

class Fuzz : public ::testing::TestWithParam<FuzzCase> {};

TEST_P(Fuzz, RandomlyDamagedMetadataNeverCrashesOrHangs) {
    const FuzzCase c = GetParam();
    auto healthy = make_volume(c.kib * 1024);
    BYTE work[512];
    ASSERT_EQ(f_mkfs(&healthy->fs, c.opt, 0, work, sizeof(work)), FR_OK);
    FATFS *hfs = &healthy->fs;
    // Mounting fills in database and csize, from which the damage range is computed.
    ASSERT_EQ(f_mount(hfs), FR_OK);
    ASSERT_EQ(f_mkdir(hfs, "/dir"), FR_OK);
    ASSERT_EQ(f_mkdir(hfs, "/dir/sub"), FR_OK);
    ASSERT_EQ(write_whole(hfs, "/HELLO.TXT", pattern(3000, 1)), FR_OK);
    ASSERT_EQ(write_whole(hfs, "/long file name.txt", "long"), FR_OK);
    ASSERT_EQ(write_whole(hfs, "/dir/sub/deep.txt", pattern(700, 2)), FR_OK);
    ASSERT_EQ(f_setlabel(hfs, "HEALTHY"), FR_OK);
    // Damage lands in the metadata and the first clusters (the directories).
    size_t span = ((size_t)hfs->database + 8u * hfs->csize) * 512;
    std::mt19937 rng(12345);
    auto vol = make_volume();
    for (int round = 0; round < c.rounds; round++) {
        reset(vol.get(), healthy.get());
        int flips = 1 + (int)(rng() % 8);
        for (int i = 0; i < flips; i++) {
            size_t at = rng() % span;
            // About half of the hits store a random byte and the rest flip one bit: 0xF8 with bit
            // 3 flipped becomes 0xF0.
            vol->disk.data[at] = (rng() & 1) ? (uint8_t)rng() : (uint8_t)(vol->disk.data[at] ^ (1u << (rng() % 8)));
        }
        std::vector<FRESULT> results;
        exercise(&vol->fs, results);
        expect_acceptable(results, round);
    }
}

TEST(FuzzExfat, RandomlyDamagedExfatMetadataNeverCrashesOrHangs) {
    FATTEST_REQUIRE_TOOLS("mkfs.exfat");
    TempDir tmp;
    std::string img = tmp.file("x.img");
    ASSERT_EQ(run("truncate -s 3M " + shq(img) + " && mkfs.exfat -c 1024 " + shq(img)).status, 0);
    auto healthy = make_volume();
    load_image(healthy->disk, img);
    FATFS *hfs = &healthy->fs;
    ASSERT_EQ(f_mount(hfs), FR_OK);
    ASSERT_EQ(f_mkdir(hfs, "/dir"), FR_OK);
    ASSERT_EQ(f_mkdir(hfs, "/dir/sub"), FR_OK);
    ASSERT_EQ(write_whole(hfs, "/HELLO.TXT", pattern(3000, 1)), FR_OK);
    ASSERT_EQ(write_whole(hfs, "/long file name.txt", "long"), FR_OK);
    ASSERT_EQ(write_whole(hfs, "/dir/sub/deep.txt", pattern(700, 2)), FR_OK);
    // With 1024-byte clusters csize is 2, so the range runs 12 * 2 * 512 = 12288 bytes into the
    // cluster area.
    size_t span = ((size_t)hfs->database + 12u * hfs->csize) * 512;
    std::mt19937 rng(777);
    auto vol = make_volume();
    for (int round = 0; round < 200; round++) {
        reset(vol.get(), healthy.get());
        for (int i = 0, flips = 1 + (int)(rng() % 8); i < flips; i++) {
            // Half of the damage goes to the boot sector and the root, where it matters most.
            size_t at = (rng() & 1) ? rng() % 512 : rng() % span;
            vol->disk.data[at] = (uint8_t)rng();
        }
        std::vector<FRESULT> results;
        exercise(&vol->fs, results);
        expect_acceptable(results, round);
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, Fuzz, ::testing::ValuesIn(kFuzz),
                         [](const ::testing::TestParamInfo<FuzzCase> &i) { return std::string(i.param.name); });

} // namespace
