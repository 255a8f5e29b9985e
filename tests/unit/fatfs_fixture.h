// Shared helpers for the FAT library's tests: a RAM disk behind the library's
// callbacks (with fault, not-ready and write-protect injection), host tools
// (mkfs.fat, mtools, fsck.fat, mkfs.exfat) run on temporary image files, and
// tree listings of a volume taken through our library and through mtools.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lib/fatfs/ff.h"

namespace fattest {

// A disk held in memory as 512-byte sectors. Tests set its flags and counters between library
// calls, and the ram_ callbacks consult them on each request, so a fault can be started or ended
// at any point without remounting.
struct RamDisk {
    std::vector<uint8_t> data;
    bool write_protected = false;
    bool not_ready = false;
    long reads_left = -1;  // successful reads before every read fails (-1: never fails)
    long writes_left = -1; // the same for writes
    // Successful write calls, not sectors: one call that writes eight sectors adds 1.
    long writes = 0;
    // Rounds down, so a partial sector at the end of data cannot be reached.
    uint32_t sectors() const { return (uint32_t)(data.size() / 512); }
};

// drv is the RamDisk that Volume stored in FATFS::drv. The range is checked before the fault
// counter, so a request outside the disk does not use up one of the reads left.
inline DRESULT ram_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    RamDisk *d = (RamDisk *)drv;
    // Added in 64 bits: in 32 bits, sector 0xFFFFFFFF plus 1 would wrap to 0 and pass the check.
    if ((uint64_t)sector + count > d->sectors()) {
        return RES_PARERR;
    }
    // Tested before counting down: a value of 1 serves one more read and reaches 0, after which
    // each read fails until a test resets it. -1 passes both tests unchanged.
    if (d->reads_left == 0) {
        return RES_ERROR;
    }
    if (d->reads_left > 0) {
        d->reads_left--;
    }
    memcpy(buff, d->data.data() + (size_t)sector * 512, (size_t)count * 512);
    return RES_OK;
}

// Mirrors ram_read, with write protection reported first. A refused write changes neither the data
// nor the counters.
inline DRESULT ram_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    RamDisk *d = (RamDisk *)drv;
    if (d->write_protected) {
        return RES_WRPRT;
    }
    if ((uint64_t)sector + count > d->sectors()) {
        return RES_PARERR;
    }
    if (d->writes_left == 0) {
        return RES_ERROR;
    }
    if (d->writes_left > 0) {
        d->writes_left--;
    }
    d->writes++;
    memcpy(d->data.data() + (size_t)sector * 512, buff, (size_t)count * 512);
    return RES_OK;
}

// Answers the library's questions about the disk from the current state of the RamDisk.
inline DRESULT ram_ioctl(void *drv, BYTE cmd, void *buff) {
    RamDisk *d = (RamDisk *)drv;
    switch (cmd) {
    // ram_write has already copied the bytes, so there is nothing to flush.
    case CTRL_SYNC:
        return RES_OK;
    case GET_SECTOR_COUNT:
        *(DWORD *)buff = d->sectors();
        return RES_OK;
    case GET_SECTOR_SIZE:
        *(WORD *)buff = 512;
        return RES_OK;
    // The erase block size in sectors; 1 means no alignment is asked for.
    case GET_BLOCK_SIZE:
        *(DWORD *)buff = 1;
        return RES_OK;
    // The status is built from the flags on each call. not_ready has an effect only here; ram_read
    // and ram_write do not look at it.
    case IOCTL_INIT:
    case IOCTL_STATUS:
        *(DSTATUS *)buff = (DSTATUS)((d->not_ready ? STA_NOINIT : 0) | (d->write_protected ? STA_PROTECT : 0));
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

// 2024-05-06 07:08:10, the time stamped on entries the tests make.
constexpr DWORD kTestTime = ((2024u - 1980) << 25) | (5u << 21) | (6u << 16) | (7u << 11) | (8u << 5) | 5u;
// A constant clock lets tests compare stored timestamps exactly.
inline DWORD ram_time() { return kTestTime; }
inline DWORD ram_volid() { return 0x1234ABCD; }
// Initialised by position, so the order must match the members of ff_diskio_t.
inline constexpr ff_diskio_t ram_diskio = {ram_read, ram_write, ram_ioctl, ram_time, ram_volid};

// A RAM disk with its volume state. Kept on the heap: FATFS is large.
struct Volume {
    // fs.drv points at this member. A copied Volume would still use the first one's disk, so pass
    // it by pointer or reference.
    RamDisk disk;
    FATFS fs;
    // With 0 bytes the disk is empty and needs an image before mounting. Assigning disk.data later
    // is fine, because fs.drv points at the RamDisk and not at its buffer.
    explicit Volume(size_t bytes = 0) {
        // Has to come before the two pointers are set, or it would wipe them.
        memset(&fs, 0, sizeof(fs));
        fs.drv = &disk;
        fs.diskio = &ram_diskio;
        disk.data.assign(bytes, 0);
    }
};

inline std::unique_ptr<Volume> make_volume(size_t bytes = 0) { return std::make_unique<Volume>(bytes); }

// Exit code and captured output. status is -1 when the command could not be started or did not
// exit normally.
struct CmdResult {
    int status;
    std::string out;
};

// Runs cmd through the shell and collects its output. Arguments that hold paths should go through
// shq first.
inline CmdResult run(const std::string &cmd) {
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    // A UTF-8 locale lets the tools handle names that are not ASCII.
    setenv("LC_ALL", "C.UTF-8", 1);
    // In a list such as "a && b" the redirection belongs to b alone, so only the last command's
    // error output is captured.
    std::string full = cmd + " 2>&1";
    FILE *p = popen(full.c_str(), "r");
    CmdResult r{-1, ""};
    if (!p) {
        return r;
    }
    char buf[4096];
    size_t n;
    // Reads to the end before pclose, so a command with much output is not stopped by a closed
    // pipe. Appending by length keeps zero bytes.
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        r.out.append(buf, n);
    }
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Quotes s as one shell word. Inside single quotes only the quote itself is special, so it is
// written as close, escaped quote, reopen: it's becomes 'it'\''s'. Results can be quoted again,
// which mtools_tree does with a whole script.
inline std::string shq(const std::string &s) {
    std::string o = "'";
    for (char c : s) {
        if (c == '\'') {
            o += "'\\''";
        } else {
            o += c;
        }
    }
    return o + "'";
}

inline bool have_tool(const std::string &name) { return run("command -v " + name + " >/dev/null").status == 0; }

// Skips the current test when a host tool is missing.
#define FATTEST_REQUIRE_TOOLS(...)                                                   \
    do {                                                                             \
        for (const char *tool_ : {__VA_ARGS__}) {                                    \
            if (!fattest::have_tool(tool_)) {                                        \
                GTEST_SKIP() << "host tool " << tool_ << " is not installed";        \
            }                                                                        \
        }                                                                            \
    } while (0)

// Owns a new directory and deletes it with its contents when it goes out of scope. Pass it by
// reference, since a copy would delete the directory too.
struct TempDir {
    std::string path;
    TempDir() {
        // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
        char tmpl[] = "/tmp/fatfs-test-XXXXXX";
        char *p = mkdtemp(tmpl);
        path = p ? p : "/tmp";
    }
    ~TempDir() {
        // path is /tmp itself when mkdtemp failed, and that must not be removed.
        if (path != "/tmp") {
            run("rm -rf " + shq(path));
        }
    }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

// Opened at the end so that tellg gives the size. A file that cannot be opened gives an empty
// vector, the same as an empty file.
inline std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> data(f ? (size_t)f.tellg() : 0);
    f.seekg(0);
    f.read((char *)data.data(), (std::streamsize)data.size());
    return data;
}

inline void write_file(const std::string &path, const void *data, size_t n) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write((const char *)data, (std::streamsize)n);
}

inline void write_file(const std::string &path, const std::string &s) { write_file(path, s.data(), s.size()); }

// Saves sectors [first, first + count) of the disk as an image file.
inline void save_image(const RamDisk &d, const std::string &path, uint32_t first = 0, uint32_t count = 0) {
    // A count of 0 means everything from first on: for a 32768-sector disk and first = 2048 that
    // is 30720 sectors.
    if (count == 0) {
        count = d.sectors() - first;
    }
    write_file(path, d.data.data() + (size_t)first * 512, (size_t)count * 512);
}

// Replaces the whole disk, so its size in sectors becomes that of the image.
inline void load_image(RamDisk &d, const std::string &path) { d.data = read_file(path); }

// One object of a listing: directories have no content.
struct Node {
    bool dir = false;
    std::string content;
    // Lets two Trees be compared with ==, contents included.
    bool operator==(const Node &o) const { return dir == o.dir && content == o.content; }
};
using Tree = std::map<std::string, Node>; // "/a/b" -> node

// Prints sizes instead of contents, which keeps the message of a failed comparison readable. Files
// that differ only in their bytes therefore look alike here.
inline std::ostream &operator<<(std::ostream &os, const Tree &t) {
    for (auto &[k, v] : t) {
        os << "  " << k << (v.dir ? "/" : "") << " (" << v.content.size() << " bytes)\n";
    }
    return os;
}

// Reads until a read comes back short. A file of exactly 3000 bytes takes a third read that
// returns 0. When the open fails, out keeps its old value.
inline FRESULT read_whole(FATFS *fs, const std::string &path, std::string &out) {
    FIL f;
    FRESULT res = f_open(fs, &f, path.c_str(), FA_READ);
    if (res != FR_OK) {
        return res;
    }
    out.clear();
    char buf[1500]; // an odd size, so reads cross sector boundaries
    for (;;) {
        UINT br = 0;
        res = f_read(&f, buf, sizeof(buf), &br);
        if (res != FR_OK) {
            f_close(&f);
            return res;
        }
        out.append(buf, br);
        if (br < sizeof(buf)) {
            break;
        }
    }
    // A file whose data ends before its recorded size would otherwise pass as a shorter file.
    if (out.size() != f.obj.objsize) {
        f_close(&f);
        return FR_INT_ERR;
    }
    return f_close(&f);
}

// Writes data in pieces of alternating length: 6000 bytes go out as 777, 5000 and 223. Empty data
// still opens the file, which creates it in the default mode.
inline FRESULT write_whole(FATFS *fs, const std::string &path, const std::string &data, BYTE mode = FA_WRITE | FA_CREATE_ALWAYS) {
    FIL f;
    FRESULT res = f_open(fs, &f, path.c_str(), mode);
    if (res != FR_OK) {
        return res;
    }
    size_t done = 0;
    size_t step = 777;
    while (done < data.size() && res == FR_OK) {
        UINT n = (UINT)std::min(step, data.size() - done);
        UINT bw = 0;
        res = f_write(&f, data.data() + done, n, &bw);
        // The library reports a full volume as FR_OK with a short count. It is turned into an
        // error here, which also ends the loop.
        if (res == FR_OK && bw != n) {
            res = FR_DENIED;
        }
        done += bw;
        step = step == 777 ? 5000 : 777; // mix partial and whole-sector writes
    }
    // Closed after a failed write too; the write's error takes precedence over the one from
    // closing.
    FRESULT r2 = f_close(&f);
    return res != FR_OK ? res : r2;
}

// Lists the whole volume through our library (with contents).
inline FRESULT our_tree(FATFS *fs, Tree &out, const std::string &dir = "") {
    // The root is passed as an empty string, so that joining gives "/name" and not "//name"; only
    // f_opendir needs it as "/".
    DIR d;
    FRESULT res = f_opendir(fs, &d, dir.empty() ? "/" : dir.c_str());
    if (res != FR_OK) {
        return res;
    }
    // Names are collected first and the directory is closed before its files are read or its
    // subdirectories entered, so the recursion holds no directory open.
    std::vector<std::pair<std::string, bool>> items;
    for (;;) {
        FILINFO fi;
        res = f_readdir(&d, &fi);
        // An empty name marks the end of the directory.
        if (res != FR_OK || fi.fname[0] == 0) {
            break;
        }
        items.push_back({fi.fname, (fi.fattrib & AM_DIR) != 0});
        // Stops on a damaged volume whose directory never ends, instead of looping until memory
        // runs out.
        if (items.size() > 100000) {
            res = FR_INT_ERR;
            break;
        }
    }
    f_closedir(&d);
    if (res != FR_OK) {
        return res;
    }
    for (auto &[name, isdir] : items) {
        std::string path = dir + "/" + name;
        Node n;
        n.dir = isdir;
        if (isdir) {
            out[path] = n;
            if ((res = our_tree(fs, out, path)) != FR_OK) {
                return res;
            }
        } else {
            if ((res = read_whole(fs, path, n.content)) != FR_OK) {
                return res;
            }
            out[path] = n;
        }
    }
    return FR_OK;
}

// "IMG" or "IMG@@OFFSET" for mtools' -i.
inline std::string mimg(const std::string &img, uint64_t offset = 0) {
    // mtools takes the offset in bytes, and it belongs to the same quoted word as the path.
    return shq(offset ? img + "@@" + std::to_string(offset) : img);
}

// Lists the whole volume through mtools: names from `mdir -/ -b`, contents
// from `mtype`.
inline bool mtools_tree(const std::string &img, Tree &out, uint64_t offset = 0) {
    CmdResult r = run("mdir -/ -b -i " + mimg(img, offset) + " ::");
    if (r.status != 0) {
        // mdir fails on an empty volume ("File not found"), which is an empty tree.
        return r.out.find("not found") != std::string::npos;
    }
    // All contents in one shell: starting processes is slow under the sanitizer.
    TempDir outdir;
    // One mtype line per file, each writing to a file named by its index in files. Index names
    // avoid trouble with unusual characters and link the output back to the path.
    std::string script;
    std::vector<std::string> files;
    std::istringstream is(r.out);
    std::string line;
    while (std::getline(is, line)) {
        // Paths start with "::", the image's drive name; other lines are messages. "::/a/b"
        // becomes "/a/b", and a slash at the end marks a directory.
        if (line.rfind("::", 0) != 0) {
            continue;
        }
        std::string path = line.substr(2);
        if (!path.empty() && path.back() == '/') {
            path.pop_back();
            out[path] = Node{true, ""};
        } else {
            script += "mtype -i " + mimg(img, offset) + " " + shq("::" + path) + " > " +
                      shq(outdir.file(std::to_string(files.size()))) + " || echo FAILED " + shq(path) + "\n";
            files.push_back(path);
        }
    }
    if (!script.empty()) {
        // The script already contains quoted paths and is quoted once more as a single argument.
        // Failures are recognised by the echoed word, as the shell's status reflects only the last
        // line.
        CmdResult t = run("sh -c " + shq(script));
        if (t.out.find("FAILED") != std::string::npos) {
            ADD_FAILURE() << "mtype: " << t.out;
            return false;
        }
    }
    for (size_t i = 0; i < files.size(); i++) {
        std::vector<uint8_t> c = read_file(outdir.file(std::to_string(i)));
        out[files[i]] = Node{false, std::string(c.begin(), c.end())};
    }
    return true;
}

// used and total stay 0 unless clean is true.
struct FsckReport {
    bool clean = false;
    uint32_t used = 0, total = 0;
    std::string out;
};

// Runs `fsck.fat -n`: clean means exit 0 and nothing beyond the banner and
// the summary line ("IMG: N files, USED/TOTAL clusters").
inline FsckReport fsck(const std::string &img) {
    FsckReport rep;
    CmdResult r = run("fsck.fat -n " + shq(img));
    rep.out = r.out;
    std::vector<std::string> lines;
    std::istringstream is(r.out);
    std::string line;
    while (std::getline(is, line)) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    // An extra line of output makes the volume unclean even when the exit code is 0.
    if (r.status == 0 && lines.size() == 2 && lines[0].rfind("fsck.fat", 0) == 0) {
        const char *p = strstr(lines[1].c_str(), " files, ");
        unsigned u, t;
        // A summary such as "x.img: 5 files, 12/2043 clusters" gives used = 12 and total = 2043.
        if (p && sscanf(p, " files, %u/%u clusters", &u, &t) == 2) {
            rep.clean = true;
            rep.used = u;
            rep.total = t;
        }
    }
    return rep;
}

// Parameters for mkfs.fat.
struct Geometry {
    int bits;
    int kib;
    const char *mkfs_args;
};

// Makes a FAT image file with mkfs.fat and loads it into a volume.
inline std::string mkfs_fat_image(const TempDir &tmp, const std::string &name, int bits, int kib,
                                  const std::string &extra = "") {
    // -C makes mkfs.fat create the file, with the size in KiB as the last argument. extra is not
    // quoted, so it can hold several options. The path is returned even when the command fails,
    // after the failure has been recorded.
    std::string img = tmp.file(name);
    CmdResult r = run("mkfs.fat -C -F " + std::to_string(bits) + " " + extra + " " + shq(img) + " " + std::to_string(kib));
    EXPECT_EQ(r.status, 0) << r.out;
    return img;
}

// Repeatable test data: the same seed gives the same bytes, and a shorter pattern is the start of
// a longer one.
inline std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of this kind of generator repeat after few
        // steps.
        s[i] = (char)(x >> 16);
    }
    return s;
}

// exFAT support for tests: UTF-8 to UTF-16, ASCII and Latin-1 upper case,
// and a small writer and checker of exFAT structures.
inline std::u16string u16(const std::string &s) {
    // Expects well-formed UTF-8 of at most three bytes per character, so no surrogate pairs are
    // needed. Ü is C3 9C: 3 shifted left by 6, plus 0x1C, gives 0xDC.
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

inline char16_t up(char16_t c) {
    if (c >= 'a' && c <= 'z') {
        return (char16_t)(c - 32);
    }
    // Latin-1 small letters are 32 above their capitals, so é (E9) becomes É (C9). F7 is the
    // division sign and must stay as it is.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
        return (char16_t)(c - 32);
    }
    return c;
}

// Adds files and directories to an exFAT image the way the exFAT
// specification lays them out.
struct ExfatWriter {
    // Must outlive the writer. Pointers from clust go into this vector and become invalid if it is
    // resized.
    std::vector<uint8_t> &d;
    // fatoff and heapoff are in 512-byte sectors, count is the number of clusters, and spcs is the
    // power of two of sectors per cluster.
    uint32_t fatoff, heapoff, count, root, spcs, bitmap = 0;
    explicit ExfatWriter(std::vector<uint8_t> &data) : d(data) {
        // Set before the loop, since csize and clust depend on these fields. Only the root
        // directory's first cluster is searched for the bitmap entry (type 0x81), whose first
        // cluster is at +20.
        fatoff = u32(80), heapoff = u32(88), count = u32(92), root = u32(96), spcs = d[109];
        for (uint32_t o = 0; o < csize(); o += 32) {
            if (clust(root)[o] == 0x81) {
                bitmap = rd32(clust(root) + o + 20);
            }
        }
    }
    // Reads little-endian at any alignment. The top byte is cast first because shifting it as an
    // int could overflow.
    static uint32_t rd32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
    uint32_t u32(size_t o) const { return rd32(d.data() + o); }
    uint32_t csize() const { return 512u << spcs; }
    // Cluster numbers start at 2, so cluster 2 is the first one of the heap. The size_t casts keep
    // the product from overflowing 32 bits.
    uint8_t *clust(uint32_t c) { return d.data() + ((size_t)heapoff * 512 + (size_t)(c - 2) * csize()); }
    // Bit 0 of the bitmap stands for cluster 2. Cluster 11 is bit 9, which is bit 1 of byte 1. The
    // bitmap is indexed as one contiguous run.
    bool used(uint32_t c) { return clust(bitmap)[(c - 2) / 8] & (1 << ((c - 2) % 8)); }
    void mark(uint32_t c) { clust(bitmap)[(c - 2) / 8] |= (uint8_t)(1 << ((c - 2) % 8)); }
    void fat(uint32_t c, uint32_t v) { memcpy(d.data() + (size_t)fatoff * 512 + c * 4, &v, 4); }
    uint32_t free_count() {
        uint32_t n = 0;
        // Valid numbers run from 2 to count + 1.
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
                    // A used cluster breaks the run, so the search starts over behind it.
                    out.clear();
                }
                continue;
            }
            // With clusters 10 to 15 free, a request for three takes 10, 12 and 14.
            if (!contiguous && !out.empty() && out.back() == c - 1) {
                continue; // leave a gap
            }
            out.push_back(c);
        }
        EXPECT_EQ(out.size(), n);
        for (uint32_t c : out) {
            mark(c);
        }
        // Only fragmented files get a FAT chain, here 10 to 12 to 14 and then the end mark. A
        // contiguous object is described by its first cluster and size, and its entry carries the
        // flag that says so.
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
        // Each name entry holds 15 UTF-16 units, rounded up: 46 characters need four. The set adds
        // a file entry and a stream entry in front.
        int names = (int)(n.size() + 14) / 15;
        std::vector<uint8_t> set((size_t)(2 + names) * 32, 0);
        set[0] = 0x85;
        // Counts the entries after the first: the stream entry and the name entries.
        set[1] = (uint8_t)(1 + names);
        set[4] = (uint8_t)attr;
        for (int t = 8; t < 20; t += 4) {
            memcpy(&set[t], &kTestTime, 4);
        }
        uint8_t *s = &set[32];
        s[0] = 0xC0;
        // 0x01 says that clusters may be allocated, 0x02 that they are one run and the FAT is not
        // to be consulted.
        s[1] = (uint8_t)(0x01 | (nofat ? 0x02 : 0));
        s[3] = (uint8_t)n.size();
        uint16_t hash = 0;
        for (char16_t c : n) {
            char16_t u = up(c);
            // Rotates the hash right by one bit and adds a byte, low byte of the character first.
            // It runs over the upper-case name, so spellings that differ only in case get the same
            // hash.
            hash = (uint16_t)(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + (u & 0xFF));
            hash = (uint16_t)(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + (u >> 8));
        }
        memcpy(s + 4, &hash, 2);
        memcpy(s + 8, &valid, 8);
        memcpy(s + 20, &first, 4);
        memcpy(s + 24, &size, 8);
        for (size_t i = 0; i < n.size(); i++) {
            // Character 16 goes to the second name entry, slot 1, which is byte 4 of that entry.
            uint8_t *ne = &set[64 + (i / 15) * 32];
            ne[0] = 0xC1;
            memcpy(ne + 2 + (i % 15) * 2, &n[i], 2);
        }
        uint16_t sum = 0;
        for (size_t i = 0; i < set.size(); i++) {
            // Bytes 2 and 3 hold the checksum itself and are left out. The sum must come after the
            // other fields are filled, since it covers all of them.
            if (i == 2 || i == 3) {
                continue;
            }
            sum = (uint16_t)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + set[i]);
        }
        memcpy(&set[2], &sum, 2);
        uint8_t *base = clust(dir);
        // Looks for enough neighbouring free entries within the directory's first cluster; the
        // writer does not extend a directory. A type below 0x80 is unused or deleted.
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
        // Rounds up to whole clusters. An empty file gets none, and its entry then has first
        // cluster 0 and no contiguous flag.
        uint32_t n = (uint32_t)((content.size() + csize() - 1) / csize());
        std::vector<uint32_t> cl = n ? alloc(n, contiguous) : std::vector<uint32_t>{};
        for (uint32_t i = 0; i < n; i++) {
            size_t len = std::min<size_t>(csize(), content.size() - (size_t)i * csize());
            memcpy(clust(cl[i]), content.data() + (size_t)i * csize(), len);
        }
        entry(dir, name, 0x20, n ? cl[0] : 0, content.size(), contiguous && n, valid);
    }
    uint32_t fat_next(uint32_t c) { return u32((size_t)fatoff * 512 + (size_t)c * 4); }
    // The clusters of an object: a run, or its FAT chain.
    std::vector<uint32_t> clusters(uint32_t first, uint64_t size, bool contiguous, std::vector<std::string> &problems) {
        std::vector<uint32_t> out;
        // A contiguous run is as long as the size requires, while a chain is followed until a
        // value outside the valid range, such as the end mark.
        uint64_t n = (size + csize() - 1) / csize();
        if (first == 0) {
            return out;
        }
        if (contiguous) {
            for (uint64_t i = 0; i < n; i++) {
                out.push_back(first + (uint32_t)i);
            }
            return out;
        }
        for (uint32_t c = first; c >= 2 && c < count + 2; c = fat_next(c)) {
            out.push_back(c);
            // A chain cannot have more clusters than the volume, so a longer one must loop.
            if (out.size() > count) {
                problems.push_back("chain loops");
                break;
            }
        }
        if (size != 0 && out.size() < n) {
            problems.push_back("chain shorter than the size");
        }
        return out;
    }
    // Walks every directory and checks what fsck.exfat does not: that the
    // allocation bitmap marks exactly the clusters in use, that no cluster
    // belongs to two objects, and that every name hash is right.
    std::vector<std::string> verify() {
        std::vector<std::string> problems;
        std::map<uint32_t, int> owners;
        auto own = [&](const std::vector<uint32_t> &cl) {
            for (uint32_t c : cl) {
                // Compared with 2, so a cluster with three owners is still reported once.
                if (++owners[c] == 2) {
                    problems.push_back("cluster " + std::to_string(c) + " is shared");
                }
            }
        };
        std::vector<uint32_t> rootcl;
        // The root directory has no entry that records a size, so its chain is followed directly,
        // with a bound in case it loops.
        for (uint32_t c = root; c >= 2 && c < count + 2 && rootcl.size() <= count; c = fat_next(c)) {
            rootcl.push_back(c);
        }
        own(rootcl);
        std::vector<std::vector<uint32_t>> todo{rootcl};
        while (!todo.empty()) {
            std::vector<uint32_t> dir = todo.back();
            todo.pop_back();
            std::vector<uint8_t> bytes;
            // The clusters are joined first, because an entry set may continue from one cluster
            // into the next.
            for (uint32_t c : dir) {
                bytes.insert(bytes.end(), clust(c), clust(c) + csize());
            }
            for (size_t o = 0; o + 32 <= bytes.size(); o += 32) {
                const uint8_t *e = &bytes[o];
                if (e[0] == 0) {
                    break;
                }
                // The allocation bitmap and the up-case table take clusters as well, although they
                // are not files.
                if (e[0] == 0x81 || e[0] == 0x82) {
                    own(clusters(rd32(e + 20), rd32(e + 24), true, problems));
                }
                if (e[0] != 0x85 || o + 64 > bytes.size()) {
                    continue;
                }
                const uint8_t *st = e + 32;
                uint64_t size;
                memcpy(&size, st + 24, 8);
                std::vector<uint32_t> cl = clusters(rd32(st + 20), size, st[1] & 2, problems);
                own(cl);
                uint16_t hash = 0, stored = (uint16_t)(st[4] | (st[5] << 8));
                // Recomputes the hash from the stored name, with the same steps as entry.
                for (unsigned i = 0; i < st[3]; i++) {
                    const uint8_t *ne = e + 64 + (i / 15) * 32;
                    char16_t c = up((char16_t)(ne[2 + (i % 15) * 2] | (ne[3 + (i % 15) * 2] << 8)));
                    hash = (uint16_t)(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + (c & 0xFF));
                    hash = (uint16_t)(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + (c >> 8));
                }
                if (hash != stored) {
                    problems.push_back("name hash wrong at entry " + std::to_string(o / 32));
                }
                if (e[4] & 0x10) {
                    todo.push_back(cl);
                }
                // Skips the rest of the set. With e[1] = 3 this adds 96, and the loop's own 32
                // leads to the next set.
                o += 32 * e[1];
            }
        }
        for (uint32_t c = 2; c < count + 2; c++) {
            // Catches both directions: clusters marked without an owner and owned clusters that
            // are not marked.
            if (used(c) != (owners.count(c) > 0)) {
                problems.push_back("bitmap says cluster " + std::to_string(c) + (used(c) ? " is used" : " is free"));
            }
        }
        return problems;
    }
    uint32_t mkdir(uint32_t dir, const std::string &name) {
        uint32_t c = alloc(1, true)[0];
        // Zeroed because a type byte of 0 ends a directory; old bytes could be taken for entries.
        memset(clust(c), 0, csize());
        entry(dir, name, 0x10, c, csize(), true, csize());
        // The caller passes this cluster as dir to file or mkdir to fill the new directory.
        return c;
    }
};

} // namespace fattest
