// Volume recognition, the call bracket, the sector window and the FAT itself
// (entries and cluster chains). Every value read from the disk is checked
// against the recognised geometry before it is used as an index.
#include "lib/fatfs/ff_internal.h"

// Shared by all volumes, so two mounted volumes get different ids until the 16-bit counter wraps.
// Zero is skipped, as it is the id of a freshly cleared object.
static WORD ff_mount_serial; // source of FATFS::id values

// Data clusters are numbered from 2. With database 1000 and csize 8, cluster 5 starts at 1000 + 3
// * 8 = 1024. Clusters 0 and 1 wrap to huge values in the subtraction and fail the range test; 0
// is returned for a number out of range.
LBA_t ff_clst2sect(const FATFS *fs, DWORD clst) {
    clst -= 2;
    if (clst >= fs->n_fatent - 2) {
        return 0;
    }
    return fs->database + (LBA_t)clst * fs->csize;
}

// A volume of 100 clusters has n_fatent 102 and valid numbers 2 to 101.
bool ff_cluster_valid(const FATFS *fs, DWORD clst) { return clst >= 2 && clst < fs->n_fatent; }

// Writes the window back if it was changed. When that write fails wflag stays set, so the change
// still counts as pending.
FRESULT ff_sync_window(FATFS *fs) {
    if (!fs->wflag) {
        return FR_OK;
    }
    if (ff_disk_write(fs, fs->win, fs->winsect, 1) != RES_OK) {
        return FR_DISK_ERR;
    }
    fs->wflag = 0;
    // The subtraction is unsigned: a sector before the FAT wraps to a huge number and fails the
    // test, as does one behind it. With fatbase 32 and fsize 100, sector 40 is also written to
    // 140. With mirroring off n_fats is 1, so there is no second write.
    if (fs->fs_type != FS_EXFAT && fs->n_fats == 2 && fs->winsect - fs->fatbase < fs->fsize) {
        // The second FAT mirrors the first.
        if (ff_disk_write(fs, fs->win, fs->winsect + fs->fsize, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
    }
    return FR_OK;
}

// There is one sector buffer per volume, and nearly all disk access goes through it. After a
// successful move, pointers taken into fs->win earlier refer to the new sector's data. Changes
// must be flagged in wflag beforehand or they are lost here.
FRESULT ff_move_window(FATFS *fs, LBA_t sect) {
    if (sect == fs->winsect) {
        return FR_OK;
    }
    FRESULT res = ff_sync_window(fs);
    // The pending change could not be saved, so the window is kept rather than overwritten.
    if (res != FR_OK) {
        return res;
    }
    if (ff_disk_read(fs, fs->win, sect, 1) != RES_OK) {
        // The buffer contents are now undefined; this number makes the next request read again
        // instead of trusting them.
        fs->winsect = (LBA_t)~0u;
        return FR_DISK_ERR;
    }
    fs->winsect = sect;
    return FR_OK;
}

enum BootKind { BOOT_FAT, BOOT_EXFAT, BOOT_OTHER, BOOT_NONE };

// Classifies a sector as a FAT boot sector, an exFAT boot sector, another
// sector with the boot signature (perhaps a partition table) or nothing.
static BootKind classify_boot(const BYTE *b) {
    bool sig = ld_word(b + 510) == 0xAA55;
    // Tested before FAT because these three jump bytes would also pass the FAT jump test below.
    if (sig && b[0] == 0xEB && b[1] == 0x76 && b[2] == 0x90 && memcmp(b + 3, "EXFAT   ", 8) == 0) {
        return BOOT_EXFAT;
    }
    bool jump = (b[0] == 0xEB && b[2] == 0x90) || b[0] == 0xE9 || b[0] == 0xE8;
    if (sig && jump) {
        WORD bps = ld_word(b + 11);
        BYTE spc = b[13];
        // spc & (spc - 1) is 0 for powers of two: 8 & 7 = 0, but 6 & 5 = 4. Ruling out spc 0 here
        // also protects the division in parse_fat_bpb.
        if (bps == FF_MAX_SS && spc != 0 && (spc & (spc - 1)) == 0 && ld_word(b + 14) != 0 &&
            (b[16] == 1 || b[16] == 2)) {
            return BOOT_FAT;
        }
    }
    return sig ? BOOT_OTHER : BOOT_NONE;
}

// Reads the FAT boot sector at `bsect` (already in the window) into the
// geometry fields. Inconsistent values mean this is not a usable FAT.
static FRESULT parse_fat_bpb(FATFS *fs, const BYTE *b, LBA_t bsect) {
    DWORD spc = b[13];
    DWORD rsvd = ld_word(b + 14);
    DWORD nfats = b[16];
    DWORD rootent = ld_word(b + 17);
    // The 16-bit fields come first; a zero there means the value is in the 32-bit field. The FAT
    // size below works the same way.
    DWORD tot = ld_word(b + 19) ? ld_word(b + 19) : ld_dword(b + 32);
    DWORD fatsz = ld_word(b + 22) ? ld_word(b + 22) : ld_dword(b + 36);
    // The root directory must fill whole sectors, which with 512-byte sectors means a multiple of
    // 16 entries.
    if (fatsz == 0 || tot == 0 || rootent % (FF_MAX_SS / SZDIRE) != 0) {
        return FR_NO_FILESYSTEM;
    }
    QWORD rootsecs = rootent / (FF_MAX_SS / SZDIRE);
    // Computed in 64 bits so that large values from the disk cannot wrap. Example with 512-byte
    // sectors: 1 reserved, 2 FATs of 9 and 224 root entries (14 sectors) make 33; of 2880 sectors
    // in all, 2847 remain as one-sector clusters, which is FAT12.
    QWORD sysect = rsvd + (QWORD)fatsz * nfats + rootsecs;
    if ((QWORD)tot <= sysect) {
        return FR_NO_FILESYSTEM;
    }
    DWORD nclst = (DWORD)((tot - sysect) / spc);
    if (nclst == 0 || nclst > MAX_FAT32) {
        return FR_NO_FILESYSTEM;
    }
    // The cluster count alone decides the type; no type text in the boot sector is consulted.
    BYTE type = nclst <= MAX_FAT12 - 1 ? FS_FAT12 : nclst <= MAX_FAT16 - 1 ? FS_FAT16 : FS_FAT32;
    DWORD n_fatent = nclst + 2;
    QWORD need = type == FS_FAT12 ? (n_fatent * 3ull + 1) / 2 : type == FS_FAT16 ? n_fatent * 2ull : n_fatent * 4ull;
    // The FAT must have room for an entry for every cluster, so a number below n_fatent cannot
    // lead to a sector behind it. The example above needs 4274 bytes, which just fits in 9
    // sectors.
    if ((need + FF_MAX_SS - 1) / FF_MAX_SS > fatsz) {
        return FR_NO_FILESYSTEM;
    }
    LBA_t fatbase = bsect + rsvd;
    if (type == FS_FAT32) {
        DWORD root = ld_dword(b + 44);
        // FAT32 has no fixed root area and no 16-bit FAT size, its version must be 0, and the root
        // must start at a valid cluster.
        if (rootent != 0 || ld_word(b + 22) != 0 || ld_word(b + 42) != 0 || root < 2 || root >= n_fatent) {
            return FR_NO_FILESYSTEM;
        }
        WORD ext = ld_word(b + 40);
        if (ext & 0x80) { // mirroring off: only the active FAT is used
            DWORD active = ext & 0x0F;
            if (active >= nfats) {
                return FR_NO_FILESYSTEM;
            }
            // sysect was computed with the full number of FATs, so the data area stays put when
            // nfats is reduced. Setting it to 1 stops ff_sync_window from mirroring.
            fatbase += active * fatsz;
            nfats = 1;
        }
        // On FAT32 dirbase is a cluster number; on FAT12 and FAT16 it is a sector.
        fs->dirbase = root;
        WORD fsi = ld_word(b + 48);
        // A sector outside the reserved area is recorded as 0, which makes update_fsinfo do
        // nothing.
        fs->fsi_sect = (fsi >= 1 && fsi < rsvd) ? bsect + fsi : 0;
    } else {
        if (rootent == 0) {
            return FR_NO_FILESYSTEM;
        }
        fs->dirbase = bsect + rsvd + fatsz * b[16];
        fs->fsi_sect = 0;
    }
    // Each check that can fail comes before the first write to fs, so a rejected boot sector does
    // not leave half a geometry behind.
    fs->fs_type = type;
    fs->n_fats = (BYTE)nfats;
    fs->csize = (WORD)spc;
    fs->n_rootdir = (WORD)rootent;
    fs->n_fatent = n_fatent;
    fs->fsize = fatsz;
    fs->volbase = bsect;
    fs->fatbase = fatbase;
    fs->database = (LBA_t)(bsect + sysect);
    fs->bitbase = 0;
    return FR_OK;
}

// Finds and parses the volume: the boot sector at sector 0, or in the chosen
// (or first usable) partition of a partition table there.
FRESULT ff_recognise(FATFS *fs, bool init) {
    struct Geometry {
        BYTE fs_type, n_fats;
        WORD csize, n_rootdir;
        DWORD n_fatent, fsize;
        LBA_t fatbase, database, dirbase, volbase, bitbase;
    } old = {fs->fs_type, fs->n_fats, fs->csize, fs->n_rootdir, fs->n_fatent, fs->fsize,
             fs->fatbase, fs->database, fs->dirbase, fs->volbase, fs->bitbase}; // to see whether open objects stay valid
    // Forgets the window without writing it: its contents belong to an earlier call.
    fs->winsect = (LBA_t)~0u;
    fs->wflag = 0;
    // Any early return leaves the volume unmounted. The next attempt then compares against type 0
    // and hands out a new id, so objects open before a failed recognition stay invalid even if the
    // same medium comes back.
    fs->fs_type = 0;
    if (ff_move_window(fs, 0) != FR_OK) {
        return FR_DISK_ERR;
    }
    BootKind kind = classify_boot(fs->win);
    LBA_t bsect = 0;
    // A chosen partition goes through the table even if sector 0 looks like a boot sector itself.
    if (fs->part != 0 || (kind != BOOT_FAT && kind != BOOT_EXFAT)) {
        if (ld_word(fs->win + 510) != 0xAA55 || fs->part > 4) {
            return FR_NO_FILESYSTEM;
        }
        LBA_t starts[4];
        for (int i = 0; i < 4; i++) {
            const BYTE *pte = fs->win + 446 + 16 * i;
            // The table has four 16-byte records with the type at byte 4 and the first sector at
            // byte 8. All are read now, since probing a partition replaces the window.
            starts[i] = pte[4] != 0 ? ld_dword(pte + 8) : 0;
        }
        kind = BOOT_NONE;
        // With part 0 the partitions are tried in order until one is usable; with part 3, for
        // example, just index 2 is looked at.
        for (int i = fs->part ? fs->part - 1 : 0; i < 4; i++) {
            if (starts[i] != 0) {
                if (ff_move_window(fs, starts[i]) != FR_OK) {
                    return FR_DISK_ERR;
                }
                kind = classify_boot(fs->win);
                if (kind == BOOT_FAT || kind == BOOT_EXFAT) {
                    bsect = starts[i];
                    break;
                }
            }
            if (fs->part) {
                break;
            }
        }
    }
    FRESULT res;
    if (kind == BOOT_EXFAT) {
        res = ff_exfat_recognise(fs, fs->win, bsect);
    } else if (kind == BOOT_FAT) {
        res = parse_fat_bpb(fs, fs->win, bsect);
    } else {
        res = FR_NO_FILESYSTEM;
    }
    if (res != FR_OK) {
        fs->fs_type = 0;
        return res;
    }
    bool same = old.fs_type == fs->fs_type && old.csize == fs->csize && old.n_fatent == fs->n_fatent &&
                old.fatbase == fs->fatbase && old.database == fs->database && old.dirbase == fs->dirbase &&
                old.n_rootdir == fs->n_rootdir && old.fsize == fs->fsize && old.n_fats == fs->n_fats &&
                old.volbase == fs->volbase && old.bitbase == fs->bitbase;
    // Any difference in geometry counts as another volume: the new id invalidates open objects,
    // and the current directory returns to the root. The id is kept when everything matches and
    // this is not a mount.
    if (!same || init) {
        if (++ff_mount_serial == 0) {
            ff_mount_serial = 1;
        }
        fs->id = ff_mount_serial;
        fs->cwd[0] = 0;
    }
    return FR_OK;
}

// Asks the drive for its status. Write protection is an error just for calls that intend to write.
static FRESULT check_status(FATFS *fs, int mode) {
    DSTATUS st = 0;
    if (ff_disk_ioctl(fs, IOCTL_STATUS, &st) != RES_OK || (st & STA_NOINIT)) {
        return FR_NOT_READY;
    }
    if (mode == FF_ENTER_WRITE && (st & STA_PROTECT)) {
        return FR_WRITE_PROTECTED;
    }
    return FR_OK;
}

// Opens the bracket for calls that take a path or the whole volume. The boot sector is read again
// here, so a changed medium is noticed. When this fails the callers return without ff_leave.
FRESULT ff_enter(FATFS *fs, int mode) {
    if (fs == nullptr) {
        return FR_INVALID_OBJECT;
    }
    fs->free_delta = 0;
    FRESULT res = check_status(fs, mode);
    if (res == FR_OK) {
        res = ff_recognise(fs, false);
    }
    return res;
}

// Opens the bracket for calls on an open object. It does not read the boot sector again; the
// object is accepted if its id matches the last recognition.
FRESULT ff_enter_obj(FFOBJID *obj, int mode) {
    if (obj == nullptr || obj->fs == nullptr) {
        return FR_INVALID_OBJECT;
    }
    FATFS *fs = obj->fs;
    if (fs->fs_type == 0 || obj->id != fs->id) {
        return FR_INVALID_OBJECT;
    }
    fs->winsect = (LBA_t)~0u; // whatever the window held may be stale by now
    fs->wflag = 0;
    fs->free_delta = 0;
    return check_status(fs, mode);
}

// Folds this call's allocation changes into the FAT32 FSINFO free count. The
// stored count is only a hint for other systems: it is adjusted when it was
// plausible and marked unknown otherwise, and never read back by us.
static FRESULT update_fsinfo(FATFS *fs) {
    if (fs->fs_type != FS_FAT32 || fs->fsi_sect == 0 || fs->free_delta == 0) {
        return FR_OK;
    }
    FRESULT res = ff_move_window(fs, fs->fsi_sect);
    if (res != FR_OK) {
        return res;
    }
    BYTE *w = fs->win;
    if (ld_dword(w) != 0x41615252 || ld_dword(w + 484) != 0x61417272 || ld_dword(w + 508) != 0xAA550000) {
        return FR_OK; // not an FSINFO sector: leave it alone
    }
    DWORD free = ld_dword(w + 488);
    DWORD max = fs->n_fatent - 2;
    if (free <= max) {
        // Signed 64-bit arithmetic keeps the sum from wrapping. 1000 with a delta of -1 gives 999;
        // 3 with -5 gives -2, which is out of range and stored as 0xFFFFFFFF, meaning unknown.
        int64_t nf = (int64_t)free + fs->free_delta;
        free = (nf >= 0 && nf <= (int64_t)max) ? (DWORD)nf : 0xFFFFFFFF;
    }
    st_dword(w + 488, free);
    fs->wflag = 1;
    return ff_sync_window(fs);
}

// Closes the bracket. The pending sector is written even if the call failed, and the free count
// follows after it. An error from the call itself takes precedence over one from writing, and the
// window is dropped, so the next call reads the disk anew.
FRESULT ff_leave(FATFS *fs, FRESULT res) {
    if (fs == nullptr) {
        return res;
    }
    FRESULT r2 = ff_sync_window(fs);
    if (r2 == FR_OK) {
        r2 = update_fsinfo(fs);
    }
    fs->free_delta = 0;
    fs->wflag = 0;
    fs->winsect = (LBA_t)~0u;
    return res != FR_OK ? res : r2;
}

FRESULT ff_get_fat(FATFS *fs, DWORD clst, DWORD *val) {
    if (!ff_cluster_valid(fs, clst)) {
        return FR_INT_ERR;
    }
    FRESULT res;
    switch (fs->fs_type) {
    case FS_FAT12: {
        // An entry takes one and a half bytes. Cluster 5 starts at byte 7 and uses the upper 12
        // bits of bytes 7 and 8; cluster 4 starts at byte 6 and uses the lower 12.
        UINT bc = clst + clst / 2;
        if ((res = ff_move_window(fs, fs->fatbase + bc / FF_MAX_SS)) != FR_OK) {
            return res;
        }
        UINT wc = fs->win[bc % FF_MAX_SS];
        bc++;
        // The second byte may be in the next sector: with 512-byte sectors cluster 341 starts at
        // byte 511.
        if ((res = ff_move_window(fs, fs->fatbase + bc / FF_MAX_SS)) != FR_OK) {
            return res;
        }
        wc |= (UINT)fs->win[bc % FF_MAX_SS] << 8;
        *val = (clst & 1) ? (wc >> 4) : (wc & 0xFFF);
        return FR_OK;
    }
    case FS_FAT16:
        // With 512-byte sectors there are 256 entries in each, so cluster 300 is in the second
        // sector at byte 44 * 2 = 88.
        if ((res = ff_move_window(fs, fs->fatbase + clst / (FF_MAX_SS / 2))) != FR_OK) {
            return res;
        }
        *val = ld_word(fs->win + clst % (FF_MAX_SS / 2) * 2);
        return FR_OK;
    case FS_FAT32:
    case FS_EXFAT:
        if ((res = ff_move_window(fs, fs->fatbase + clst / (FF_MAX_SS / 4))) != FR_OK) {
            return res;
        }
        *val = ld_dword(fs->win + clst % (FF_MAX_SS / 4) * 4);
        if (fs->fs_type == FS_FAT32) {
            *val &= 0x0FFFFFFF;
        }
        return FR_OK;
    default:
        return FR_INT_ERR;
    }
}

// The lowest value that ends a chain for each type; callers compare with >=, so higher values end
// it too.
static DWORD eoc_mark(const FATFS *fs) {
    switch (fs->fs_type) {
    case FS_FAT12:
        return 0xFF8;
    case FS_FAT16:
        return 0xFFF8;
    case FS_FAT32:
        return 0x0FFFFFF8;
    default:
        return 0xFFFFFFF8;
    }
}

// Sets *next to 0 at the end of the chain, which cannot be confused with a link because data
// clusters start at 2.
FRESULT ff_next_cluster(FATFS *fs, DWORD clst, DWORD *next) {
    DWORD v;
    FRESULT res = ff_get_fat(fs, clst, &v);
    if (res != FR_OK) {
        return res;
    }
    if (v >= eoc_mark(fs)) {
        *next = 0;
        return FR_OK;
    }
    if (!ff_cluster_valid(fs, v) || v == clst) {
        return FR_INT_ERR; // free, bad or out-of-range link inside a chain, or one onto itself
    }
    *next = v;
    return FR_OK;
}

// Changes the entry in the window and sets wflag; the disk is written at the next window move or
// sync. The value is cut to the width of the type, so 0x0FFFFFFF becomes 0xFFF on FAT12 and 0xFFFF
// on FAT16.
FRESULT ff_put_fat(FATFS *fs, DWORD clst, DWORD val) {
    if (!ff_cluster_valid(fs, clst)) {
        return FR_INT_ERR;
    }
    FRESULT res;
    switch (fs->fs_type) {
    case FS_FAT12: {
        UINT bc = clst + clst / 2;
        if ((res = ff_move_window(fs, fs->fatbase + bc / FF_MAX_SS)) != FR_OK) {
            return res;
        }
        // Neighbouring entries share a byte, so half of it must be preserved. Storing 0xABC for
        // cluster 5 puts 0xC in the upper half of byte 7 and 0xAB in byte 8; for cluster 4 it is
        // 0xBC in byte 6 and 0xA in the lower half of byte 7.
        BYTE *p = fs->win + bc % FF_MAX_SS;
        *p = (clst & 1) ? (BYTE)((*p & 0x0F) | ((val & 0x0F) << 4)) : (BYTE)val;
        // Set before the next move, which may have to write this sector out.
        fs->wflag = 1;
        bc++;
        if ((res = ff_move_window(fs, fs->fatbase + bc / FF_MAX_SS)) != FR_OK) {
            return res;
        }
        p = fs->win + bc % FF_MAX_SS;
        *p = (clst & 1) ? (BYTE)(val >> 4) : (BYTE)((*p & 0xF0) | ((val >> 8) & 0x0F));
        fs->wflag = 1;
        return FR_OK;
    }
    case FS_FAT16:
        if ((res = ff_move_window(fs, fs->fatbase + clst / (FF_MAX_SS / 2))) != FR_OK) {
            return res;
        }
        st_word(fs->win + clst % (FF_MAX_SS / 2) * 2, (WORD)val);
        fs->wflag = 1;
        return FR_OK;
    case FS_FAT32: {
        if ((res = ff_move_window(fs, fs->fatbase + clst / (FF_MAX_SS / 4))) != FR_OK) {
            return res;
        }
        BYTE *p = fs->win + clst % (FF_MAX_SS / 4) * 4;
        st_dword(p, (val & 0x0FFFFFFF) | (ld_dword(p) & 0xF0000000)); // the top four bits are reserved
        fs->wflag = 1;
        return FR_OK;
    }
    case FS_EXFAT:
        if ((res = ff_move_window(fs, fs->fatbase + clst / (FF_MAX_SS / 4))) != FR_OK) {
            return res;
        }
        st_dword(fs->win + clst % (FF_MAX_SS / 4) * 4, val);
        fs->wflag = 1;
        return FR_OK;
    default:
        return FR_INT_ERR;
    }
}

// Starts a new chain when clst is 0, otherwise returns the cluster after clst, adding one if the
// chain ends there. The cluster's contents are not cleared.
FRESULT ff_create_chain(FATFS *fs, DWORD clst, DWORD *ncl) {
    FRESULT res;
    DWORD scl = 1;
    if (clst != 0) {
        DWORD v;
        if ((res = ff_get_fat(fs, clst, &v)) != FR_OK) {
            return res;
        }
        if (v < eoc_mark(fs)) {
            if (!ff_cluster_valid(fs, v)) {
                return FR_INT_ERR;
            }
            *ncl = v; // the chain already goes on
            return FR_OK;
        }
        scl = clst;
    }
    DWORD cand = scl;
    // Tries every cluster once, beginning after clst and wrapping to 2, which tends to keep files
    // together. A new chain begins its search at cluster 2.
    for (DWORD n = 0; n < fs->n_fatent - 2; n++) {
        cand++;
        if (cand >= fs->n_fatent) {
            cand = 2;
        }
        DWORD v;
        if ((res = ff_get_fat(fs, cand, &v)) != FR_OK) {
            return res;
        }
        if (v == 0) {
            // The new cluster is marked as an end before it is linked, so a failure in between
            // loses one cluster instead of leaving the chain pointing at a free one.
            if ((res = ff_put_fat(fs, cand, 0x0FFFFFFF)) != FR_OK) {
                return res;
            }
            if (clst != 0 && (res = ff_put_fat(fs, clst, cand)) != FR_OK) {
                return res;
            }
            fs->free_delta--;
            *ncl = cand;
            return FR_OK;
        }
    }
    return FR_DENIED; // no free cluster
}

// Frees the chain from clst on. A non-zero pclst is the last cluster to keep and is made the end
// first, so that an error while freeing leaves the kept part properly closed.
FRESULT ff_remove_chain(FATFS *fs, DWORD clst, DWORD pclst) {
    FRESULT res;
    if (pclst != 0 && (res = ff_put_fat(fs, pclst, 0x0FFFFFFF)) != FR_OK) {
        return res;
    }
    for (DWORD n = 0; clst != 0; n++) {
        if (n >= fs->n_fatent) {
            return FR_INT_ERR; // the chain loops
        }
        DWORD next;
        // The link must be read before the entry is set to 0, or the rest of the chain could not
        // be found.
        if ((res = ff_next_cluster(fs, clst, &next)) != FR_OK) {
            return res;
        }
        if ((res = ff_put_fat(fs, clst, 0)) != FR_OK) {
            return res;
        }
        fs->free_delta++;
        clst = next;
    }
    return FR_OK;
}

// For a contiguous object the next cluster is simply the following number and the FAT is not
// consulted. No end is reported in that case, so the caller has to know from the size when to
// stop.
FRESULT ff_obj_next(FATFS *fs, const FFOBJID *obj, DWORD clst, DWORD *next) {
    if (obj->stat & FF_OBJ_CONTIG) {
        if (!ff_cluster_valid(fs, clst + 1)) {
            return FR_INT_ERR;
        }
        *next = clst + 1;
        return FR_OK;
    }
    return ff_next_cluster(fs, clst, next);
}

FRESULT ff_zero_cluster(FATFS *fs, DWORD clst) {
    LBA_t sect = ff_clst2sect(fs, clst);
    if (sect == 0) {
        return FR_INT_ERR;
    }
    // The window serves as the source of zeros, so a pending change has to be saved before it is
    // cleared.
    FRESULT res = ff_sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    memset(fs->win, 0, FF_MAX_SS);
    for (UINT i = 0; i < fs->csize; i++) {
        // Keeps winsect in step with what the buffer holds; after success the window is the zeroed
        // last sector of the cluster.
        fs->winsect = sect + i;
        if (ff_disk_write(fs, fs->win, sect + i, 1) != RES_OK) {
            fs->winsect = (LBA_t)~0u;
            return FR_DISK_ERR;
        }
    }
    return FR_OK;
}
