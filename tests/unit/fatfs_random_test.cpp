// A long random sequence of file-system operations checked step by step
// against an in-memory model, then the image checked by fsck.fat and read
// back by mtools.
#include <algorithm>
#include <random>

#include "tests/unit/fatfs_fixture.h"

using namespace fattest;

namespace {

// One random sequence of operations is applied both to a mounted volume and to a Model, a plain
// map from path to node. Before each result is judged, the model predicts it: success, a name
// already taken, a directory that is not empty. The model changes only when the volume accepted
// the operation, and the two trees are compared at intervals. random_run needs a mounted volume
// and a model that already matches it, here both empty. The tests around it then hand the final
// image to outside checkers.
std::string upper(std::string s) {
    for (char &c : s) {
        // Only a to z are folded. The bytes of multi-byte UTF-8 characters lie outside this range
        // and pass unchanged, so accented letters must match exactly.
        if (c >= 'a' && c <= 'z') {
            c = (char)(c - 32);
        }
    }
    return s;
}

// Paths start with a slash and the root is the empty string, so the parent of "/lib" is "" and the
// parent of "/lib/x" is "/lib".
std::string parent_of(const std::string &p) { return p.substr(0, p.rfind('/')); }
std::string base_of(const std::string &p) { return p.substr(p.rfind('/') + 1); }

struct Model {
    Tree t; // "" is not stored; the root is implicit
    // The existing path that names the same entry, ignoring ASCII case.
    std::string find(const std::string &dir, const std::string &name) const {
        for (auto &[k, v] : t) {
            if (parent_of(k) == dir && upper(base_of(k)) == upper(name)) {
                return k;
            }
        }
        // The empty string can stand for "not found" because the root is never stored as a key.
        return "";
    }
    std::vector<std::string> dirs() const {
        // The root always comes first. Picking a directory therefore never meets an empty list,
        // and directory removal can skip the root by leaving out index 0.
        std::vector<std::string> d{""};
        for (auto &[k, v] : t) {
            if (v.dir) {
                d.push_back(k);
            }
        }
        return d;
    }
    std::vector<std::string> files() const {
        std::vector<std::string> f;
        for (auto &[k, v] : t) {
            if (!v.dir) {
                f.push_back(k);
            }
        }
        return f;
    }
    bool empty_dir(const std::string &d) const {
        for (auto &[k, v] : t) {
            // A prefix test. The added slash keeps "/x1234567.abc" from counting as a child of
            // "/x".
            if (k.rfind(d + "/", 0) == 0) {
                return false;
            }
        }
        return true;
    }
};

// Some names differ only in case, so that creating one meets the entry of the other. The
// numbered_tail_test names share their first letters, so on FAT their short names need different
// numeric tails.
const char *const kNames[] = {
    "a.txt", "A.TXT", "Readme.md", "README.MD", "code.py", "a very long file name for testing.data",
    "x", "lib", "Library Folder", "ünïcødé.txt", "日本語のファイル名.txt", "dots.in.the.name",
    "UPPER", "MiXeD CaSe NaMe", "x1234567.abc", "trailing", "z", "name with  two spaces", "numbered_tail_test_1",
    "numbered_tail_test_2", "numbered_tail_test_3",
};

// The ASSERT macros need a void function and return only from this one, so callers must check
// HasFatalFailure before they go on.
void random_run(FATFS *fs, unsigned seed, int steps, Model &m) {
    std::mt19937 rng(seed);
    // The list must not be empty, since its size is the divisor; each branch makes sure of that
    // before picking.
    auto pick = [&](auto &v) -> const std::string & { return v[rng() % v.size()]; };
    auto name = [&]() { return std::string(kNames[rng() % (sizeof(kNames) / sizeof(kNames[0]))]); };
    const size_t cl = (size_t)fs->csize * 512;
    for (int step = 0; step < steps; step++) {
        int op = (int)(rng() % 10);
        std::vector<std::string> dirs = m.dirs(), files = m.files();
        SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
        if (op <= 2) { // create or replace a file
            std::string dir = pick(dirs), n = name();
            std::string existing = m.find(dir, n);
            // The volume is opened with the new spelling, but replacing a file keeps the name it
            // already has. With "/a.txt" present, writing "/A.TXT" must update the model's
            // "/a.txt".
            std::string path = existing.empty() ? dir + "/" + n : existing;
            // With 1024-byte clusters the length is 0 to 4795 bytes, so it covers empty files,
            // part clusters and chains of up to five clusters.
            std::string data = pattern(rng() % (cl * 4 + 700), (unsigned)rng());
            FIL f;
            FRESULT r = f_open(fs, &f, (dir + "/" + n).c_str(), FA_WRITE | FA_CREATE_ALWAYS);
            if (!existing.empty() && m.t[existing].dir) {
                ASSERT_EQ(r, FR_DENIED);
                continue;
            }
            ASSERT_EQ(r, FR_OK) << path;
            UINT bw = 0;
            ASSERT_EQ(f_write(&f, data.data(), (UINT)data.size(), &bw), FR_OK);
            ASSERT_EQ(f_close(&f), FR_OK);
            // On a full volume f_write returns FR_OK with a short count, so the model keeps only
            // the bytes that were really written.
            m.t[path] = Node{false, data.substr(0, bw)};
        } else if (op == 3 && !files.empty()) { // write somewhere inside or past the end
            std::string path = pick(files);
            std::string &c = m.t[path].content;
            // The offset may equal the size, which makes the write an append.
            size_t ofs = rng() % (c.size() + 1);
            std::string data = pattern(rng() % (cl * 2), (unsigned)rng());
            FIL f;
            ASSERT_EQ(f_open(fs, &f, path.c_str(), FA_READ | FA_WRITE), FR_OK);
            ASSERT_EQ(f_lseek(&f, ofs), FR_OK);
            UINT bw = 0;
            ASSERT_EQ(f_write(&f, data.data(), (UINT)data.size(), &bw), FR_OK);
            ASSERT_EQ(f_close(&f), FR_OK);
            // With 100 bytes, offset 90 and 30 written, the content grows to 120 and bytes 90 to
            // 119 are replaced. A write that ends inside the file leaves the tail and the size
            // alone.
            if (c.size() < ofs + bw) {
                c.resize(ofs + bw);
            }
            c.replace(ofs, bw, data.substr(0, bw));
        } else if (op == 4 && !files.empty()) { // truncate
            std::string path = pick(files);
            std::string &c = m.t[path].content;
            size_t ofs = rng() % (c.size() + 1);
            FIL f;
            ASSERT_EQ(f_open(fs, &f, path.c_str(), FA_WRITE), FR_OK);
            ASSERT_EQ(f_lseek(&f, ofs), FR_OK);
            ASSERT_EQ(f_truncate(&f), FR_OK);
            ASSERT_EQ(f_close(&f), FR_OK);
            c.resize(ofs);
        } else if (op == 5 && !files.empty()) { // remove a file
            std::string path = pick(files);
            // The upper-case path makes the lookup ignore case in every directory on the way,
            // while the model is erased by its stored spelling.
            ASSERT_EQ(f_unlink(fs, upper(path).c_str()), FR_OK) << path;
            m.t.erase(path);
        } else if (op == 6) { // make a directory
            std::string dir = pick(dirs), n = name();
            FRESULT r = f_mkdir(fs, (dir + "/" + n).c_str());
            if (!m.find(dir, n).empty()) {
                ASSERT_EQ(r, FR_EXIST);
            } else if (r != FR_DENIED) { // FR_DENIED: the disk is full
                ASSERT_EQ(r, FR_OK);
                m.t[dir + "/" + n] = Node{true, ""};
            }
        } else if (op == 7 && dirs.size() > 1) { // remove a directory
            // Index 0 is the root, so with three entries this picks index 1 or 2.
            std::string d = dirs[1 + rng() % (dirs.size() - 1)];
            FRESULT r = f_unlink(fs, d.c_str());
            if (m.empty_dir(d)) {
                ASSERT_EQ(r, FR_OK);
                m.t.erase(d);
            } else {
                ASSERT_EQ(r, FR_DENIED);
            }
        } else if (op == 8) { // rename a file or a directory
            std::vector<std::string> all;
            for (auto &[k, v] : m.t) {
                all.push_back(k);
            }
            if (all.empty()) {
                continue;
            }
            std::string from = pick(all), dir = pick(dirs), n = name();
            std::string target = m.find(dir, n);
            FRESULT r = f_rename(fs, from.c_str(), (dir + "/" + n).c_str());
            // True when a directory would move into itself or below itself, such as "/lib" to
            // "/lib/x".
            bool into_itself = dir == from || dir.rfind(from + "/", 0) == 0;
            // The order of these cases matters: a taken name is expected to give FR_EXIST even
            // when the target also lies inside the moved directory.
            if (target == from) {
                ASSERT_EQ(r, FR_OK); // another spelling of the same entry
            } else if (!target.empty()) {
                ASSERT_EQ(r, FR_EXIST);
                continue;
            } else if (into_itself) {
                ASSERT_EQ(r, FR_INVALID_NAME);
                continue;
            } else if (r == FR_DENIED) {
                continue; // no room for the new entry
            } else {
                ASSERT_EQ(r, FR_OK) << from << " -> " << dir << "/" << n;
            }
            std::string to = dir + "/" + n;
            // Moving "/lib" to "/x" must also turn "/lib/a.txt" into "/x/a.txt". The new keys wait
            // in a separate tree because a rename to the identical spelling would put them back
            // under the prefix being searched, and the loop would never end.
            Tree moved;
            for (auto it = m.t.begin(); it != m.t.end();) {
                if (it->first == from || it->first.rfind(from + "/", 0) == 0) {
                    moved[to + it->first.substr(from.size())] = it->second;
                    it = m.t.erase(it);
                } else {
                    ++it;
                }
            }
            m.t.insert(moved.begin(), moved.end());
        } else if (!files.empty()) { // read a file back
            // Op 9 ends up here, and so does op 7 while the root is the only directory.
            std::string path = pick(files), got;
            ASSERT_EQ(read_whole(fs, path, got), FR_OK);
            ASSERT_EQ(got, m.t[path].content) << path;
        }
        // Reached at steps 49, 99 and so on, unless the step ended with continue, which leaves the
        // model unchanged.
        if (step % 50 == 49) {
            Tree ours;
            ASSERT_EQ(our_tree(fs, ours), FR_OK);
            ASSERT_EQ(ours, m.t) << "ours:\n" << ours << "model:\n" << m.t;
        }
    }
}

struct RandomCase {
    const char *name;
    BYTE opt;
    size_t kib;
    unsigned seed;
};

constexpr RandomCase kRandomCases[] = {
    {"fat12_small_disk", FM_FAT | FM_SFD, 360, 1},
    {"fat16", FM_FAT | FM_SFD, 8192, 2},
    {"fat32", FM_FAT32 | FM_SFD, 36864, 3},
};

class RandomOps : public ::testing::TestWithParam<RandomCase> {};

TEST_P(RandomOps, AgreeWithAModelAndLeaveAConsistentVolume) {
    FATTEST_REQUIRE_TOOLS("fsck.fat", "mdir", "mtype");
    const RandomCase c = GetParam();
    auto vol = make_volume(c.kib * 1024);
    BYTE work[512];
    ASSERT_EQ(f_mkfs(&vol->fs, c.opt, 0, work, sizeof(work)), FR_OK);
    ASSERT_EQ(f_mount(&vol->fs), FR_OK);
    Model m;
    random_run(&vol->fs, c.seed, 400, m);
    if (HasFatalFailure()) {
        return;
    }
    // dirs() counts the root, which is no entry on the volume, hence the minus one.
    size_t nfiles = m.files().size(), ndirs = m.dirs().size() - 1;
    EXPECT_GE(nfiles, 5u); // the run really built a tree
    EXPECT_GE(ndirs, 2u);
    RecordProperty("files", (int)nfiles);
    RecordProperty("dirs", (int)ndirs);
    TempDir tmp;
    std::string img = tmp.file("random.img");
    save_image(vol->disk, img);
    FsckReport rep = fsck(img);
    EXPECT_TRUE(rep.clean) << rep.out;
    DWORD nfree;
    ASSERT_EQ(f_getfree(&vol->fs, &nfree), FR_OK);
    // The free count kept by the driver must equal the clusters fsck.fat finds unused, so a lost
    // or doubly counted cluster shows up here.
    EXPECT_EQ(nfree, rep.total - rep.used);
    Tree theirs;
    ASSERT_TRUE(mtools_tree(img, theirs));
    EXPECT_EQ(theirs, m.t) << "mtools:\n" << theirs << "model:\n" << m.t;
}

TEST(RandomOpsExfat, AgreeWithAModelAndLeaveAVolumeFsckExfatAccepts) {
    FATTEST_REQUIRE_TOOLS("mkfs.exfat", "fsck.exfat");
    TempDir tmp;
    std::string img = tmp.file("x.img");
    // Small clusters, so directories and files cross many cluster boundaries.
    ASSERT_EQ(run("truncate -s 6M " + shq(img) + " && mkfs.exfat -c 1024 " + shq(img)).status, 0);
    auto vol = make_volume();
    load_image(vol->disk, img);
    ASSERT_EQ(f_mount(&vol->fs), FR_OK);
    // Makes sure the run really exercises the exFAT code and not a FAT variant.
    ASSERT_EQ(vol->fs.fs_type, FS_EXFAT);
    Model m;
    random_run(&vol->fs, 4, 400, m);
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_GE(m.files().size(), 5u);
    save_image(vol->disk, img);
    CmdResult chk = run("fsck.exfat -n " + shq(img));
    EXPECT_EQ(chk.status, 0) << chk.out;
    EXPECT_NE(chk.out.find("clean"), std::string::npos) << chk.out;
    ExfatWriter w(vol->disk.data);
    EXPECT_EQ(w.verify(), std::vector<std::string>{});
    DWORD nfree;
    ASSERT_EQ(f_getfree(&vol->fs, &nfree), FR_OK);
    EXPECT_EQ(nfree, w.free_count());
    // A second volume gets a copy of the image and its own mount, so this listing depends on what
    // reached the disk and not on state held by the first FATFS.
    auto again = make_volume();
    again->disk.data = vol->disk.data;
    ASSERT_EQ(f_mount(&again->fs), FR_OK);
    Tree reread;
    ASSERT_EQ(our_tree(&again->fs, reread), FR_OK);
    EXPECT_EQ(reread, m.t);
}

INSTANTIATE_TEST_SUITE_P(Volumes, RandomOps, ::testing::ValuesIn(kRandomCases),
                         [](const ::testing::TestParamInfo<RandomCase> &i) { return std::string(i.param.name); });

} // namespace
