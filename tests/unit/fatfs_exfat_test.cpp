// exFAT: volumes made by mkfs.exfat are recognised (never "no file system")
// and read. No host tool writes files into an exFAT image without mounting
// it, so the test adds files with a small writer of its own and lets
// fsck.exfat confirm that the result is a valid volume before we read it.
#include "tests/unit/fatfs_fixture.h"

using namespace fattest;

namespace {

std::u16string u16(const std::string &s) {
    std::u16string o;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        uint32_t cp;
        int n;
        if (c < 0x80) {
            cp = c, n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F, n = 2;
        } else {
            cp = c & 0x0F, n = 3;
        }
        for (int k = 1; k < n; k++) {
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        i += n;
        o += (char16_t)cp;
    }
    return o;
}

char16_t up(char16_t c) {
    if (c >= 'a' && c <= 'z') {
        return (char16_t)(c - 32);
    }
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
        return (char16_t)(c - 32);
    }
    return c;
}

// Adds files and directories to an exFAT image the way the exFAT
// specification lays them out.
struct ExfatWriter {
    std::vector<uint8_t> &d;
    uint32_t fatoff, heapoff, count, root, spcs, bitmap = 0;
    explicit ExfatWriter(std::vector<uint8_t> &data) : d(data) {
        fatoff = u32(80), heapoff = u32(88), count = u32(92), root = u32(96), spcs = d[109];
        for (uint32_t o = 0; o < csize(); o += 32) {
            if (clust(root)[o] == 0x81) {
                bitmap = rd32(clust(root) + o + 20);
            }
        }
    }
    static uint32_t rd32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
    uint32_t u32(size_t o) const { return rd32(d.data() + o); }
    uint32_t csize() const { return 512u << spcs; }
    uint8_t *clust(uint32_t c) { return d.data() + ((size_t)heapoff * 512 + (size_t)(c - 2) * csize()); }
    bool used(uint32_t c) { return clust(bitmap)[(c - 2) / 8] & (1 << ((c - 2) % 8)); }
    void mark(uint32_t c) { clust(bitmap)[(c - 2) / 8] |= (uint8_t)(1 << ((c - 2) % 8)); }
    void fat(uint32_t c, uint32_t v) { memcpy(d.data() + (size_t)fatoff * 512 + c * 4, &v, 4); }
    uint32_t free_count() {
        uint32_t n = 0;
        for (uint32_t c = 2; c < count + 2; c++) {
            n += !used(c);
        }
        return n;
    }
    // Allocates n clusters: one run, or every other free cluster (fragmented).
    std::vector<uint32_t> alloc(uint32_t n, bool contiguous) {
        std::vector<uint32_t> out;
        for (uint32_t c = 2; c < count + 2 && out.size() < n; c++) {
            if (used(c)) {
                if (contiguous) {
                    out.clear();
                }
                continue;
            }
            if (!contiguous && !out.empty() && out.back() == c - 1) {
                continue; // leave a gap
            }
            out.push_back(c);
        }
        EXPECT_EQ(out.size(), n);
        for (uint32_t c : out) {
            mark(c);
        }
        if (!contiguous) {
            for (size_t i = 0; i < out.size(); i++) {
                fat(out[i], i + 1 < out.size() ? out[i + 1] : 0xFFFFFFFF);
            }
        }
        return out;
    }
    // Writes an entry set for `name` into the directory starting at cluster dir.
    void entry(uint32_t dir, const std::string &name, uint16_t attr, uint32_t first, uint64_t size, bool nofat,
               uint64_t valid) {
        std::u16string n = u16(name);
        int names = (int)(n.size() + 14) / 15;
        std::vector<uint8_t> set((size_t)(2 + names) * 32, 0);
        set[0] = 0x85;
        set[1] = (uint8_t)(1 + names);
        set[4] = (uint8_t)attr;
        for (int t = 8; t < 20; t += 4) {
            memcpy(&set[t], &kTestTime, 4);
        }
        uint8_t *s = &set[32];
        s[0] = 0xC0;
        s[1] = (uint8_t)(0x01 | (nofat ? 0x02 : 0));
        s[3] = (uint8_t)n.size();
        uint16_t hash = 0;
        for (char16_t c : n) {
            char16_t u = up(c);
            hash = (uint16_t)(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + (u & 0xFF));
            hash = (uint16_t)(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + (u >> 8));
        }
        memcpy(s + 4, &hash, 2);
        memcpy(s + 8, &valid, 8);
        memcpy(s + 20, &first, 4);
        memcpy(s + 24, &size, 8);
        for (size_t i = 0; i < n.size(); i++) {
            uint8_t *ne = &set[64 + (i / 15) * 32];
            ne[0] = 0xC1;
            memcpy(ne + 2 + (i % 15) * 2, &n[i], 2);
        }
        uint16_t sum = 0;
        for (size_t i = 0; i < set.size(); i++) {
            if (i == 2 || i == 3) {
                continue;
            }
            sum = (uint16_t)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + set[i]);
        }
        memcpy(&set[2], &sum, 2);
        uint8_t *base = clust(dir);
        for (uint32_t o = 0; o + set.size() <= csize(); o += 32) {
            bool free = true;
            for (size_t k = 0; k < set.size(); k += 32) {
                free = free && base[o + k] < 0x80;
            }
            if (free) {
                memcpy(base + o, set.data(), set.size());
                return;
            }
        }
        ADD_FAILURE() << "directory full";
    }
    void file(uint32_t dir, const std::string &name, const std::string &content, bool contiguous, size_t valid) {
        uint32_t n = (uint32_t)((content.size() + csize() - 1) / csize());
        std::vector<uint32_t> cl = n ? alloc(n, contiguous) : std::vector<uint32_t>{};
        for (uint32_t i = 0; i < n; i++) {
            size_t len = std::min<size_t>(csize(), content.size() - (size_t)i * csize());
            memcpy(clust(cl[i]), content.data() + (size_t)i * csize(), len);
        }
        entry(dir, name, 0x20, n ? cl[0] : 0, content.size(), contiguous && n, valid);
    }
    uint32_t mkdir(uint32_t dir, const std::string &name) {
        uint32_t c = alloc(1, true)[0];
        memset(clust(c), 0, csize());
        entry(dir, name, 0x10, c, csize(), true, csize());
        return c;
    }
};

TEST(FatExfat, AVolumeMadeByMkfsExfatIsRecognisedAndReadReadOnly) {
    FATTEST_REQUIRE_TOOLS("mkfs.exfat", "fsck.exfat");
    TempDir tmp;
    std::string img = tmp.file("x.img");
    ASSERT_EQ(run("truncate -s 8M " + shq(img) + " && mkfs.exfat -L EXFATVOL " + shq(img)).status, 0);
    std::vector<uint8_t> data = read_file(img);
    ExfatWriter w(data);
    ASSERT_NE(w.bitmap, 0u);
    const size_t cs = w.csize();
    Tree model;
    auto file = [&](uint32_t dir, const std::string &path, const std::string &c, bool contiguous, size_t valid = ~(size_t)0) {
        valid = std::min(valid, c.size());
        w.file(dir, path.substr(path.rfind('/') + 1), c, contiguous, valid);
        model[path] = Node{false, c.substr(0, valid) + std::string(c.size() - valid, '\0')};
    };
    file(w.root, "/hello.txt", "Hello from exFAT\n", true);
    file(w.root, "/empty", "", true);
    file(w.root, "/Fragmented Data.bin", pattern(cs * 5 + 77, 9), false);
    file(w.root, "/a much longer name than fifteen characters.txt", pattern(cs + 1, 4), true);
    file(w.root, "/Ünïcödé.txt", "unicode", false);
    file(w.root, "/partly written.bin", pattern(2 * cs, 6), false, cs + 10); // past the valid length: zeros
    uint32_t sub = w.mkdir(w.root, "Sub Folder");
    model["/Sub Folder"] = Node{true, ""};
    file(sub, "/Sub Folder/inner.txt", pattern(3 * cs, 5), true);
    write_file(img, data.data(), data.size());
    CmdResult chk = run("fsck.exfat -n " + shq(img));
    ASSERT_EQ(chk.status, 0) << chk.out;
    ASSERT_NE(chk.out.find("clean"), std::string::npos) << chk.out;

    auto vol = make_volume();
    vol->disk.data = data;
    FATFS *fs = &vol->fs;
    ASSERT_EQ(f_mount(fs), FR_OK);
    EXPECT_EQ(fs->fs_type, FS_EXFAT);
    EXPECT_EQ(fs->csize * 512u, cs);
    Tree ours;
    ASSERT_EQ(our_tree(fs, ours), FR_OK);
    EXPECT_EQ(ours, model) << "ours:\n" << ours << "model:\n" << model;

    FILINFO fi;
    ASSERT_EQ(f_stat(fs, "/SUB FOLDER/INNER.TXT", &fi), FR_OK);
    EXPECT_STREQ(fi.fname, "inner.txt");
    EXPECT_EQ(fi.fsize, 3 * cs);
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
    EXPECT_EQ(nfree, w.free_count());

    // Fast seek over the FAT-chained file and the contiguous one.
    for (const char *p : {"/Fragmented Data.bin", "/a much longer name than fifteen characters.txt"}) {
        FIL f;
        ASSERT_EQ(f_open(fs, &f, p, FA_READ), FR_OK);
        DWORD map[32] = {32};
        f.cltbl = map;
        ASSERT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_OK);
        const std::string &c = model[p].content;
        for (size_t ofs : {(size_t)0, cs - 1, cs, 2 * cs + 3, c.size() - 1}) {
            if (ofs >= c.size()) {
                continue;
            }
            ASSERT_EQ(f_lseek(&f, ofs), FR_OK);
            char b[40];
            UINT br;
            ASSERT_EQ(f_read(&f, b, sizeof(b), &br), FR_OK);
            EXPECT_EQ(std::string(b, br), c.substr(ofs, sizeof(b))) << p << " at " << ofs;
        }
        EXPECT_EQ(map[0], strstr(p, "Frag") ? 2u + 2 * 6 : 4u);
        f_close(&f);
    }

    // Changes are refused: the volume is read-only here.
    FIL f;
    BYTE work[512];
    EXPECT_EQ(f_open(fs, &f, "/new.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkdir(fs, "/d"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_unlink(fs, "/hello.txt"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_setlabel(fs, "X"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkfs(fs, FM_EXFAT, 0, work, sizeof(work)), FR_MKFS_ABORTED); // not offered
    EXPECT_EQ(vol->disk.data, data);
}

TEST(FatExfat, ADamagedExfatVolumeIsNeverTakenForAnEmptyDisk) {
    FATTEST_REQUIRE_TOOLS("mkfs.exfat");
    TempDir tmp;
    std::string img = tmp.file("x.img");
    ASSERT_EQ(run("truncate -s 4M " + shq(img) + " && mkfs.exfat " + shq(img)).status, 0);
    std::vector<uint8_t> good = read_file(img);
    ExfatWriter w(good);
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
        vol->disk.data = good;
        if (c.offset == 108) {
            vol->disk.data[108] = (uint8_t)c.value;
        } else if (c.offset > 512) {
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
