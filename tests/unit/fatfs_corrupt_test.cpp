// Damaged volumes from a table of corruptions: every operation must answer
// with an error code (or a sound result), never crash, hang or read out of
// bounds. The sanitizer build runs the same table.
#include <functional>

#include "tests/unit/fatfs_fixture.h"

using namespace fattest;

namespace {

// What a corruption works with: the volume to damage and helpers that find things on its raw disk.
// The geometry is a copy taken from the healthy volume, so the helpers keep working after the boot
// sector has been overwritten.
struct Ctx {
    Volume *vol;
    FATFS g; // geometry of the healthy volume
    uint8_t *d() { return vol->disk.data.data(); }
    uint8_t *sector(uint32_t s) { return d() + (size_t)s * 512; }
    uint8_t *bs() { return sector(g.volbase); }
    // Cluster numbers start at 2, so cluster 2 is the one that begins at the data area.
    uint32_t clust_sector(uint32_t c) { return g.database + (c - 2) * g.csize; }
    // Reads a link from the first FAT only, in the entry width of the volume's type.
    uint32_t fat_get(uint32_t c) {
        uint8_t *f = sector(g.fatbase);
        switch (g.fs_type) {
        case FS_FAT12: {
            // Two 12-bit entries share three bytes. Cluster 2 starts at byte 3 and takes the low
            // 12 bits of the 16 read there; cluster 3 starts at byte 4 and takes the high 12.
            uint32_t o = c + c / 2, w = f[o] | (f[o + 1] << 8);
            return c & 1 ? w >> 4 : w & 0xFFF;
        }
        case FS_FAT16:
            return f[c * 2] | (f[c * 2 + 1] << 8);
        default:
            // Only 28 bits of a FAT32 entry form the link; the top four are masked off.
            return (f[c * 4] | (f[c * 4 + 1] << 8) | (f[c * 4 + 2] << 16) | ((uint32_t)f[c * 4 + 3] << 24)) & 0x0FFFFFFF;
        }
    }
    // The value is cut to the width of the entry, so a corruption can pass 0x0FFFFFFF for any
    // type: it becomes 0xFFF on FAT12 and 0xFFFF on FAT16, an end mark on each.
    void fat_set(uint32_t c, uint32_t v) {
        uint8_t *f = sector(g.fatbase);
        switch (g.fs_type) {
        case FS_FAT12: {
            uint32_t o = c + c / 2;
            if (c & 1) {
                // The low four bits of this byte belong to the entry before and must be kept; in
                // the even case below it is the high four bits of the second byte.
                f[o] = (uint8_t)((f[o] & 0x0F) | (v << 4));
                f[o + 1] = (uint8_t)(v >> 4);
            } else {
                f[o] = (uint8_t)v;
                f[o + 1] = (uint8_t)((f[o + 1] & 0xF0) | ((v >> 8) & 0x0F));
            }
            break;
        }
        case FS_FAT16:
            f[c * 2] = (uint8_t)v, f[c * 2 + 1] = (uint8_t)(v >> 8);
            break;
        default:
            memcpy(f + c * 4, &v, 4);
        }
    }
    // The 32-byte short entry with this 11-byte name, anywhere on the disk.
    uint8_t *entry(const char *name11) {
        // Directory entries are 32 bytes long and aligned, so the whole disk can be scanned in
        // those steps without following any directory. Attribute 0x0F marks long-name entries,
        // which are skipped.
        for (size_t o = 0; o + 32 <= vol->disk.data.size(); o += 32) {
            if (memcmp(d() + o, name11, 11) == 0 && d()[o + 11] != 0x0F) {
                return d() + o;
            }
        }
        ADD_FAILURE() << "no entry " << name11;
        static uint8_t dummy[32];
        return dummy;
    }
    // The low half of the cluster number is at offset 26. The high half at offset 20 counts only
    // on FAT32.
    uint32_t first_cluster(uint8_t *e) { return (e[26] | (e[27] << 8)) | (g.fs_type == FS_FAT32 ? (e[20] | (e[21] << 8)) << 16 : 0); }
    void set_u16(uint8_t *p, uint16_t v) { p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8); }
    void set_u32(uint8_t *p, uint32_t v) { memcpy(p, &v, 4); }
};

// FR_OK is on the list because a given kind of damage need not touch every operation. Any code not
// named here fails the test.
bool allowed(FRESULT r) {
    return r == FR_OK || r == FR_INT_ERR || r == FR_DISK_ERR || r == FR_NO_FILE || r == FR_NO_PATH ||
           r == FR_NO_FILESYSTEM || r == FR_DENIED || r == FR_EXIST || r == FR_INVALID_OBJECT;
}

// Every operation on the damaged volume, with the results it gave.
struct Results {
    FRESULT mount, tree, read_hello, stat_long, opendir_dir, write_new, unlink_hello, mkdir, getfree;
    std::string long_name_seen; // what the root listing called the long-named file
};

// Runs everything even when mounting fails, so that calls on an unusable volume are covered too.
// The order matters: the reads come before the operations that change the volume, and hello.txt is
// read before it is deleted.
Results battery(FATFS *fs) {
    Results r{};
    r.mount = f_mount(fs);
    Tree t;
    r.tree = our_tree(fs, t);
    DIR d;
    if (f_opendir(fs, &d, "/") == FR_OK) {
        FILINFO fi;
        // The bound keeps a directory chain that loops from hanging the test; normally an empty
        // name ends the listing.
        for (int i = 0; i < 100000 && f_readdir(&d, &fi) == FR_OK && fi.fname[0]; i++) {
            // Ignoring case lets this match both the long name and the short form LONGFI~1.TXT, so
            // the check can tell which one was listed.
            if (strncasecmp(fi.fname, "long", 4) == 0) {
                r.long_name_seen = fi.fname;
            }
        }
        f_closedir(&d);
    }
    std::string s;
    r.read_hello = read_whole(fs, "/hello.txt", s);
    FILINFO fi;
    r.stat_long = f_stat(fs, "/long file name.txt", &fi);
    r.opendir_dir = f_opendir(fs, &d, "/dir/sub");
    r.write_new = write_whole(fs, "/dir/new file.txt", pattern(3000, 1));
    r.unlink_hello = f_unlink(fs, "/hello.txt");
    r.mkdir = f_mkdir(fs, "/made");
    DWORD n;
    r.getfree = f_getfree(fs, &n);
    return r;
}

// One row of the table: apply damages a fresh copy of the volume, and check states what this
// damage must lead to, beyond the general list of allowed codes.
struct Corruption {
    const char *name;
    unsigned types; // bit per FS_* type it applies to
    std::function<void(Ctx &)> apply;
    std::function<void(const Results &)> check;
};

constexpr unsigned ALL = (1u << FS_FAT12) | (1u << FS_FAT16) | (1u << FS_FAT32);
constexpr unsigned FAT1216 = (1u << FS_FAT12) | (1u << FS_FAT16);
constexpr unsigned FAT32ONLY = 1u << FS_FAT32;

const Corruption kCorruptions[] = {
    {"bytes_per_sector_1024", ALL, [](Ctx &c) { c.set_u16(c.bs() + 11, 1024); },
     [](const Results &r) { EXPECT_EQ(r.mount, FR_NO_FILESYSTEM); }},
    {"sectors_per_cluster_3", ALL, [](Ctx &c) { c.bs()[13] = 3; },
     [](const Results &r) { EXPECT_EQ(r.mount, FR_NO_FILESYSTEM); }},
    {"sectors_per_cluster_0", ALL, [](Ctx &c) { c.bs()[13] = 0; },
     [](const Results &r) { EXPECT_EQ(r.mount, FR_NO_FILESYSTEM); }},
    {"no_fats", ALL, [](Ctx &c) { c.bs()[16] = 0; }, [](const Results &r) { EXPECT_EQ(r.mount, FR_NO_FILESYSTEM); }},
    {"fat_size_zero", ALL, [](Ctx &c) { c.set_u16(c.bs() + 22, 0), c.set_u32(c.bs() + 36, 0); },
     [](const Results &r) { EXPECT_EQ(r.mount, FR_NO_FILESYSTEM); }},
    {"fat_too_small_for_the_clusters", ALL,
     [](Ctx &c) { c.g.fs_type == FS_FAT32 ? c.set_u32(c.bs() + 36, 1) : c.set_u16(c.bs() + 22, 1); },
     [](const Results &r) { EXPECT_EQ(r.mount, FR_NO_FILESYSTEM); }},
    {"total_sectors_below_system_area", ALL, [](Ctx &c) { c.set_u16(c.bs() + 19, 10), c.set_u32(c.bs() + 32, 0); },
     [](const Results &r) { EXPECT_EQ(r.mount, FR_NO_FILESYSTEM); }},
    {"boot_signature_missing", ALL, [](Ctx &c) { c.bs()[510] = 0; },
     [](const Results &r) { EXPECT_EQ(r.mount, FR_NO_FILESYSTEM); }},
    {"root_entries_not_whole_sectors", FAT1216, [](Ctx &c) { c.set_u16(c.bs() + 17, 17); },
     [](const Results &r) { EXPECT_EQ(r.mount, FR_NO_FILESYSTEM); }},
    {"root_cluster_out_of_range", FAT32ONLY, [](Ctx &c) { c.set_u32(c.bs() + 44, 0x0FFFFFF0); },
     [](const Results &r) { EXPECT_EQ(r.mount, FR_NO_FILESYSTEM); }},
    {"exfat_signature_with_a_broken_boot_sector", ALL,
     [](Ctx &c) {
         memcpy(c.bs(), "\xEB\x76\x90" "EXFAT   ", 11);
         // Clears bytes 11 to 63, where the FAT parameters were, so that only the signature
         // identifies the volume.
         memset(c.bs() + 11, 0, 53);
         c.bs()[108] = 12; // 4 KiB sectors
     },
     [](const Results &r) {
         EXPECT_EQ(r.mount, FR_INT_ERR); // recognised, never "no file system"
         EXPECT_EQ(r.write_new, FR_INT_ERR);
     }},
    {"file_cluster_out_of_range", ALL,
     [](Ctx &c) { uint8_t *e = c.entry("HELLO   TXT"); c.set_u16(e + 26, 0xFFF0), c.set_u16(e + 20, 0x0FFF); },
     [](const Results &r) {
         EXPECT_EQ(r.read_hello, FR_INT_ERR);
         EXPECT_EQ(r.tree, FR_INT_ERR);
         // Damage to one file must not stop a new directory from being made.
         EXPECT_EQ(r.mkdir, FR_OK); // the rest of the volume stays usable
     }},
    {"file_size_beyond_the_volume", ALL, [](Ctx &c) { c.set_u32(c.entry("HELLO   TXT") + 28, 0xFFFFFFF0); },
     [](const Results &r) { EXPECT_EQ(r.read_hello, FR_INT_ERR); }},
    {"chain_loops", ALL,
     [](Ctx &c) {
         uint8_t *e = c.entry("HELLO   TXT");
         uint32_t first = c.first_cluster(e);
         // The file has three clusters, so the link of the first gives the second, which is now
         // made to point back to the first.
         c.fat_set(c.fat_get(first), first);
         // A size of 40 clusters makes a read go round the loop many times. It can still finish by
         // its byte count, so both results are accepted, while deleting has to follow a chain with
         // no end and must report it.
         c.set_u32(e + 28, 40 * 512 * c.g.csize);
     },
     [](const Results &r) {
         EXPECT_TRUE(r.read_hello == FR_OK || r.read_hello == FR_INT_ERR);
         EXPECT_EQ(r.unlink_hello, FR_INT_ERR);
     }},
    {"chain_loops_with_a_huge_size", ALL,
     [](Ctx &c) {
         uint8_t *e = c.entry("HELLO   TXT");
         uint32_t first = c.first_cluster(e);
         c.fat_set(c.fat_get(first), first);
         // With a size near 4 GiB, reading round the loop until the count is reached is not
         // acceptable: the read must fail.
         c.set_u32(e + 28, 0xFFFFFFF0);
     },
     [](const Results &r) { EXPECT_EQ(r.read_hello, FR_INT_ERR); }},
    {"chain_runs_into_a_free_cluster", ALL,
     [](Ctx &c) { uint32_t first = c.first_cluster(c.entry("HELLO   TXT")); c.fat_set(c.fat_get(first), 0); },
     [](const Results &r) { EXPECT_EQ(r.read_hello, FR_INT_ERR); }},
    {"chain_ends_before_the_size", ALL,
     [](Ctx &c) { c.fat_set(c.first_cluster(c.entry("HELLO   TXT")), 0x0FFFFFFF); },
     [](const Results &r) { EXPECT_EQ(r.read_hello, FR_INT_ERR); }},
    {"chain_link_beyond_the_last_cluster", ALL,
     [](Ctx &c) { c.fat_set(c.first_cluster(c.entry("HELLO   TXT")), c.g.n_fatent + 1); },
     [](const Results &r) { EXPECT_EQ(r.read_hello, FR_INT_ERR); }},
    {"directory_chain_points_to_itself", ALL,
     [](Ctx &c) {
         uint8_t *e = c.entry("DIR        ");
         uint32_t cl = c.first_cluster(e);
         c.fat_set(cl, cl);
         // The first 64 bytes hold the dot entries and stay. The rest of the cluster is filled so
         // that no zero byte ends the directory, and a search goes on into the looping chain.
         memset(c.sector(c.clust_sector(cl)) + 64, 'A', 512 * c.g.csize - 64); // no end marker
     },
     [](const Results &r) {
         EXPECT_TRUE(allowed(r.opendir_dir));
         EXPECT_TRUE(allowed(r.write_new));
     }},
    {"directory_cluster_out_of_range", ALL,
     [](Ctx &c) { uint8_t *e = c.entry("DIR        "); c.set_u16(e + 26, 0xFFF1), c.set_u16(e + 20, 0x0FFF); },
     [](const Results &r) {
         EXPECT_EQ(r.opendir_dir, FR_INT_ERR);
         EXPECT_EQ(r.write_new, FR_INT_ERR);
     }},
    {"long_name_checksum_wrong", ALL, [](Ctx &c) { (c.entry("LONGFI~1TXT") - 32)[13] ^= 0x55; },
     [](const Results &r) {
         // A long name whose checksum does not fit its short entry is ignored: the listing falls
         // back to the short name, and a lookup by the long name finds nothing.
         EXPECT_EQ(r.long_name_seen, "LONGFI~1.TXT");
         EXPECT_EQ(r.stat_long, FR_NO_FILE);
     }},
    {"long_name_sequence_truncated", ALL,
     [](Ctx &c) {
         uint8_t *sfn = c.entry("LONGFI~1TXT");
         // The 18 characters need two long entries of 13 each, stored last part first, so the one
         // 64 bytes before the short entry comes first. 0xE5 marks it as deleted, and the part
         // left cannot form a name.
         sfn[-64] = 0xE5; // the first (last-numbered) long entry is gone
     },
     [](const Results &r) { EXPECT_EQ(r.long_name_seen, "LONGFI~1.TXT"); }},
    {"long_name_order_out_of_range", ALL, [](Ctx &c) { (c.entry("LONGFI~1TXT") - 64)[0] = 0x5F; },
     [](const Results &r) { EXPECT_EQ(r.long_name_seen, "LONGFI~1.TXT"); }},
    {"odd_dates_and_times", ALL,
     [](Ctx &c) {
         uint8_t *e = c.entry("HELLO   TXT");
         // The two fills cover bytes 14 to 19 and 22 to 25, the times and dates. They leave out
         // the cluster halves at 20 and 26, so the file must still read and delete normally.
         memset(e + 14, 0xFF, 6);
         memset(e + 22, 0xFF, 4);
     },
     [](const Results &r) {
         EXPECT_EQ(r.read_hello, FR_OK);
         EXPECT_EQ(r.unlink_hello, FR_OK);
     }},
    {"partition_table_pointing_past_the_disk", ALL,
     [](Ctx &c) {
         // Replaces the boot sector with a partition table whose first entry, at byte 446, has
         // type 0x06 and 1000 sectors starting far past the end of the disk.
         uint8_t *m = c.d();
         memset(m, 0, 512);
         m[446 + 4] = 0x06;
         c.set_u32(m + 446 + 8, 0x7FFFFFF0);
         c.set_u32(m + 446 + 12, 1000);
         m[510] = 0x55, m[511] = 0xAA;
     },
     [](const Results &r) { EXPECT_TRUE(r.mount == FR_DISK_ERR || r.mount == FR_NO_FILESYSTEM) << r.mount; }},
};

struct Base {
    const char *name;
    BYTE opt;
    size_t kib;
};

// The size decides between FAT12 and FAT16, as both use the same options. FM_SFD leaves out the
// partition table, so the boot sector is sector 0.
constexpr Base kBases[] = {{"fat12", FM_FAT | FM_SFD, 512}, {"fat16", FM_FAT | FM_SFD, 8192}, {"fat32", FM_FAT32 | FM_SFD, 36864}};

TEST(FatCorrupt, DamagedVolumesGiveErrorCodesNeverACrash) {
    for (const Base &b : kBases) {
        // The healthy volume, built once per type.
        auto healthy = make_volume(b.kib * 1024);
        BYTE work[512];
        ASSERT_EQ(f_mkfs(&healthy->fs, b.opt, 0, work, sizeof(work)), FR_OK);
        ASSERT_EQ(f_mount(&healthy->fs), FR_OK);
        ASSERT_EQ(f_mkdir(&healthy->fs, "/dir"), FR_OK);
        ASSERT_EQ(f_mkdir(&healthy->fs, "/dir/sub"), FR_OK);
        // Three clusters less 5 bytes: with one sector per cluster that is 1531 bytes. The chain
        // corruptions rely on there being a second and a third cluster.
        ASSERT_EQ(write_whole(&healthy->fs, "/HELLO.TXT", pattern(3 * 512 * healthy->fs.csize - 5, 2)), FR_OK);
        ASSERT_EQ(write_whole(&healthy->fs, "/long file name.txt", "long"), FR_OK);
        for (const Corruption &c : kCorruptions) {
            // The filter uses the type that formatting really produced, not the name in the table.
            if (!(c.types & (1u << healthy->fs.fs_type))) {
                continue;
            }
            SCOPED_TRACE(std::string(b.name) + " " + c.name);
            auto vol = make_volume();
            // Each corruption gets its own copy of the healthy bytes, so that neither the damage
            // nor the writes of one run reach the next.
            vol->disk.data = healthy->disk.data;
            // The geometry comes from the healthy mount, since the new volume has not been mounted
            // yet; battery does that after the damage is done.
            Ctx ctx{vol.get(), healthy->fs};
            c.apply(ctx);
            Results r = battery(&vol->fs);
            for (FRESULT x : {r.mount, r.tree, r.read_hello, r.stat_long, r.opendir_dir, r.write_new, r.unlink_hello,
                              r.mkdir, r.getfree}) {
                EXPECT_TRUE(allowed(x)) << x;
            }
            c.check(r);
        }
    }
}

} // namespace
