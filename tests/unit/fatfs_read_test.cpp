// Reading volumes that other systems wrote: images made by mkfs.fat and filled
// by mtools (long names, nesting, empty, one-cluster and fragmented files)
// must list and read exactly as mtools lists and reads them.
#include "tests/unit/fatfs_fixture.h"

using namespace fattest;

namespace {

constexpr Geometry kGeometries[] = {
    {12, 1440, "-s 2"},
    {16, 16384, "-s 4"},
    {32, 40960, "-s 1"},
};

// Fills an image with a representative tree. Returns the cluster size.
// The mtools commands are collected into shell scripts and run in few
// processes (starting processes is slow under the sanitizer).
struct Script {
    std::string text;
    int files = 0;
    const TempDir &tmp;
    void flush() {
        if (!text.empty()) {
            CmdResult r = run("sh -ec " + shq(text));
            ASSERT_EQ(r.status, 0) << r.out;
            text.clear();
        }
    }
};

void fill_with_mtools(const TempDir &tmp, const std::string &img, size_t cluster) {
    Script sc{"", 0, tmp};
    auto put = [&](const std::string &dst, const std::string &content) {
        std::string src = tmp.file("src" + std::to_string(sc.files++));
        write_file(src, content);
        sc.text += "mcopy -o -i " + mimg(img) + " " + shq(src) + " " + shq("::" + dst) + "\n";
    };
    auto mkdir = [&](const std::string &dst) { sc.text += "mmd -i " + mimg(img) + " " + shq("::" + dst) + "\n"; };
    auto del = [&](const std::string &dst) { sc.text += "mdel -i " + mimg(img) + " " + shq("::" + dst) + "\n"; };
    mkdir("/Long Directory Name");
    mkdir("/Long Directory Name/nested deeper");
    mkdir("/Long Directory Name/nested deeper/third level");
    mkdir("/lib");
    mkdir("/UPPER");
    put("/EMPTY.TXT", "");
    put("/an empty file with a long name.dat", "");
    put("/hello.txt", "Hello, world!\n");
    put("/MixedCase.Txt", "mixed");
    put("/UPPER/README.MD", "upper case 8.3 name");
    put("/one cluster.bin", pattern(cluster, 1));
    put("/cluster plus one.bin", pattern(cluster + 1, 2));
    put("/Long Directory Name/nested deeper/third level/deep file with quite a long name indeed.txt", pattern(3000, 3));
    put("/lib/" + std::string(200, 'n') + ".py", "print('long')\n");
    put("/lib/Grüße aus Köln.txt", "unicode name");
    put("/lib/a.b.c.d", "dots");
    put("/lib/name with  spaces .txt", "spaces");
    // Fragmentation: write files in turns and delete every other one, then
    // write a file larger than the holes.
    for (int i = 0; i < 6; i++) {
        put("/frag" + std::to_string(i) + ".bin", pattern(cluster * 2, 10 + i));
    }
    for (int i = 0; i < 6; i += 2) {
        del("/frag" + std::to_string(i) + ".bin");
    }
    sc.flush();
    {
        // mtools continues after FAT32's FSINFO next-free hint; marking the
        // hint unknown makes it fill the holes from the start as well.
        std::vector<uint8_t> bytes = read_file(img);
        if (memcmp(bytes.data() + 82, "FAT32", 5) == 0) {
            size_t fsinfo = (size_t)(bytes[48] | (bytes[49] << 8)) * 512;
            memset(bytes.data() + fsinfo + 492, 0xFF, 4);
            write_file(img, bytes.data(), bytes.size());
        }
    }
    put("/fragmented file.bin", pattern(cluster * 9 + 100, 42));
    // Enough entries to spread the directory over several sectors.
    for (int i = 0; i < 40; i++) {
        put("/lib/module_number_" + std::to_string(i) + ".py", std::to_string(i));
    }
    del("/lib/module_number_7.py");
    sc.flush();
}

class ReadFixture : public ::testing::TestWithParam<Geometry> {};

TEST_P(ReadFixture, ListingAndContentsEqualWhatMtoolsReports) {
    FATTEST_REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdir", "mtype", "mdel");
    const Geometry g = GetParam();
    TempDir tmp;
    std::string img = mkfs_fat_image(tmp, "fixture.img", g.bits, g.kib, std::string(g.mkfs_args) + " -n FIXTURE");
    auto vol = make_volume();
    load_image(vol->disk, img);
    ASSERT_EQ(f_mount(&vol->fs), FR_OK);
    size_t cluster = (size_t)vol->fs.csize * 512;
    fill_with_mtools(tmp, img, cluster);
    if (HasFatalFailure()) {
        return;
    }
    load_image(vol->disk, img);

    Tree theirs, ours;
    ASSERT_TRUE(mtools_tree(img, theirs));
    ASSERT_EQ(our_tree(&vol->fs, ours), FR_OK);
    EXPECT_EQ(vol->fs.fs_type, g.bits == 12 ? FS_FAT12 : g.bits == 16 ? FS_FAT16 : FS_FAT32);
    EXPECT_GE(theirs.size(), 60u);
    EXPECT_EQ(ours, theirs) << "ours:\n" << ours << "mtools:\n" << theirs;

    // The fragmented file really is in pieces, and reads back whole.
    FIL f;
    ASSERT_EQ(f_open(&vol->fs, &f, "/fragmented file.bin", FA_READ), FR_OK);
    DWORD map[64] = {64};
    f.cltbl = map;
    ASSERT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_OK);
    EXPECT_GE(map[0], 6u) << "expected at least two fragments";
    f_close(&f);

    // Lookups ignore case, and reach an entry through its short name too.
    FILINFO fi;
    EXPECT_EQ(f_stat(&vol->fs, "/long directory NAME/NESTED DEEPER", &fi), FR_OK);
    EXPECT_STREQ(fi.fname, "nested deeper");
    EXPECT_TRUE(fi.fattrib & AM_DIR);
    EXPECT_EQ(f_stat(&vol->fs, "/HELLO.TXT", &fi), FR_OK);
    EXPECT_STREQ(fi.fname, "hello.txt");
    EXPECT_EQ(fi.fsize, 14u);
    EXPECT_EQ(f_stat(&vol->fs, "/LONGDI~1", &fi), FR_OK);
    EXPECT_STREQ(fi.fname, "Long Directory Name");
    EXPECT_EQ(f_stat(&vol->fs, "/lib/GRÜSSE aus köln.txt", &fi), FR_NO_FILE); // ß has no one-letter upper case
    EXPECT_EQ(f_stat(&vol->fs, "/lib/GRüßE AUS KÖLN.TXT", &fi), FR_OK);

    // Label and free space agree with the tools.
    char label[40];
    DWORD vsn = 0;
    ASSERT_EQ(f_getlabel(&vol->fs, label, &vsn), FR_OK);
    EXPECT_STREQ(label, "FIXTURE");
    DWORD nfree = 0;
    ASSERT_EQ(f_getfree(&vol->fs, &nfree), FR_OK);
    FsckReport rep = fsck(img);
    ASSERT_TRUE(rep.clean) << rep.out;
    EXPECT_EQ(nfree, rep.total - rep.used);
}

INSTANTIATE_TEST_SUITE_P(AllFatTypes, ReadFixture, ::testing::ValuesIn(kGeometries),
                         [](const ::testing::TestParamInfo<Geometry> &i) { return "FAT" + std::to_string(i.param.bits); });

TEST(FatRead, RelativePathsDotsAndTheCurrentDirectory) {
    FATTEST_REQUIRE_TOOLS("mkfs.fat", "mmd", "mcopy");
    TempDir tmp;
    std::string img = mkfs_fat_image(tmp, "rel.img", 12, 720);
    std::string src = tmp.file("x");
    write_file(src, "deep");
    ASSERT_EQ(run("mmd -i " + mimg(img) + " ::/a ::/a/b ::/a/b/c").status, 0);
    ASSERT_EQ(run("mcopy -i " + mimg(img) + " " + shq(src) + " ::/a/b/c/f.txt").status, 0);
    auto vol = make_volume();
    load_image(vol->disk, img);
    FATFS *fs = &vol->fs;
    ASSERT_EQ(f_mount(fs), FR_OK);
    char cwd[128];
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/");
    ASSERT_EQ(f_chdir(fs, "a/b"), FR_OK);
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/a/b");
    std::string s;
    struct {
        const char *path;
        FRESULT want;
    } cases[] = {
        {"c/f.txt", FR_OK},          {"./c/./f.txt", FR_OK},   {"../b/c/f.txt", FR_OK},
        {"/a/b/c/f.txt", FR_OK},     {"../../../../a/b/c/f.txt", FR_OK}, {"\\a\\b\\c\\f.txt", FR_OK},
        {"c//f.txt", FR_OK},         {"f.txt", FR_NO_FILE},    {"nope/f.txt", FR_NO_PATH},
        {"c/f.txt/x", FR_NO_PATH},   {"c/f?.txt", FR_INVALID_NAME}, {"c/f.txt.", FR_OK},
    };
    for (auto &c : cases) {
        EXPECT_EQ(read_whole(fs, c.path, s), c.want) << c.path;
        if (c.want == FR_OK) {
            EXPECT_EQ(s, "deep") << c.path;
        }
    }
    ASSERT_EQ(f_chdir(fs, ".."), FR_OK);
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/a");
    EXPECT_EQ(f_chdir(fs, "b/c/f.txt"), FR_NO_PATH);
    EXPECT_EQ(f_chdir(fs, "missing"), FR_NO_PATH);
    EXPECT_EQ(f_getcwd(fs, cwd, 2), FR_NOT_ENOUGH_CORE);
    ASSERT_EQ(f_chdir(fs, "/"), FR_OK);
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/");
    FILINFO fi;
    EXPECT_EQ(f_stat(fs, "/", &fi), FR_INVALID_NAME); // the root has no entry
    DIR d;
    EXPECT_EQ(f_opendir(fs, &d, "a/b/c/f.txt"), FR_NO_PATH);
    EXPECT_EQ(f_opendir(fs, &d, "a/.."), FR_OK);
    EXPECT_EQ(f_closedir(&d), FR_OK);
}

} // namespace
