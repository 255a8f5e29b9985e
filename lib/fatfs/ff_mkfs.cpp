// Formatting: chooses the FAT type and cluster size for the volume, writes
// the partition table (unless the volume is a single partitionless one or an
// existing partition), the boot sector (and FAT32's FSINFO and backup boot
// sector), empty FATs and an empty root directory. Uses only the caller's
// work buffer.
#include "lib/fatfs/ff_internal.h"

static FRESULT write_sector(FATFS *fs, const BYTE *buf, LBA_t sect) {
    return ff_disk_write(fs, buf, sect, 1) == RES_OK ? FR_OK : FR_DISK_ERR;
}

static FRESULT zero_sectors(FATFS *fs, BYTE *buf, LBA_t sect, DWORD n) {
    memset(buf, 0, FF_MAX_SS);
    for (DWORD i = 0; i < n; i++) {
        FRESULT res = write_sector(fs, buf, sect + i);
        if (res != FR_OK) {
            return res;
        }
    }
    return FR_OK;
}

// Cylinder/head/sector form of a sector number for 255 heads x 63 sectors.
static void put_chs(BYTE *p, LBA_t lba) {
    DWORD cyl = lba / (255 * 63);
    DWORD head = (lba / 63) % 255;
    DWORD sec = lba % 63 + 1;
    if (cyl > 1023) {
        cyl = 1023, head = 254, sec = 63;
    }
    p[0] = (BYTE)head;
    p[1] = (BYTE)(sec | ((cyl >> 2) & 0xC0));
    p[2] = (BYTE)cyl;
}

struct Layout {
    BYTE fmt;
    DWORD pau;    // sectors per cluster
    DWORD sz_rsv; // reserved sectors
    DWORD sz_fat; // sectors per FAT
    DWORD sz_dir; // FAT12/16 root-directory sectors
    DWORD n_clst;
};

// Automatic cluster sizes by volume size (powers of two from one sector).
static DWORD auto_au(BYTE fmt, LBA_t sz_vol) {
    static constexpr WORD fat_steps[] = {1, 4, 16, 64, 256, 512};  // volume in units of 2 MiB
    static constexpr WORD fat32_steps[] = {1, 2, 4, 8, 16, 32};    // volume in units of 64 MiB
    DWORD n = fmt == FS_FAT32 ? sz_vol / 0x20000 : sz_vol / 0x1000;
    const WORD *steps = fmt == FS_FAT32 ? fat32_steps : fat_steps;
    DWORD pau = 1;
    for (UINT i = 0; i < 6 && steps[i] <= n; i++) {
        pau <<= 1;
    }
    return pau;
}

// Finds a layout of the requested kind, trying smaller or larger clusters
// (when the size is automatic) and FAT32 (when allowed) as the count demands.
static FRESULT plan(BYTE allowed, DWORD au, LBA_t sz_vol, BYTE n_fats, DWORD sz_blk, Layout *lo) {
    BYTE fmt = (allowed & FM_FAT) ? FS_FAT16 : FS_FAT32;
    DWORD pau = au;
    for (int tries = 0; tries < 32; tries++) {
        if (pau == 0) {
            pau = auto_au(fmt, sz_vol);
        }
        DWORD sz_rsv, sz_fat, sz_dir;
        DWORD est = sz_vol / pau;
        if (fmt == FS_FAT32) {
            sz_rsv = 32;
            sz_dir = 0;
            sz_fat = (est * 4 + 8 + FF_MAX_SS - 1) / FF_MAX_SS;
        } else {
            sz_rsv = 1;
            sz_dir = 512 * SZDIRE / FF_MAX_SS;
            DWORD bytes = est > MAX_FAT12 ? est * 2 + 4 : (est * 3 + 1) / 2 + 3;
            sz_fat = (bytes + FF_MAX_SS - 1) / FF_MAX_SS;
        }
        QWORD sys = (QWORD)sz_rsv + (QWORD)sz_fat * n_fats + sz_dir;
        DWORD pad = (DWORD)((sz_blk - sys % sz_blk) % sz_blk); // start the data area on an erase block
        sz_rsv += pad;
        sys += pad;
        if (sys + (QWORD)pau * 16 > sz_vol) {
            return FR_MKFS_ABORTED; // too small for this kind
        }
        DWORD n_clst = (DWORD)((sz_vol - sys) / pau);
        if (fmt == FS_FAT32) {
            if (n_clst < MAX_FAT16) { // FAT32 needs at least 65525 clusters
                if (au == 0 && pau > 1) {
                    pau >>= 1;
                    continue;
                }
                return FR_MKFS_ABORTED;
            }
            if (n_clst > MAX_FAT32 - 2) {
                return FR_MKFS_ABORTED;
            }
        } else if (n_clst >= MAX_FAT16) { // more than FAT16 can count
            if (au == 0 && pau < 64) {
                pau <<= 1;
                continue;
            }
            if (allowed & FM_FAT32) {
                fmt = FS_FAT32;
                pau = au;
                continue;
            }
            return FR_MKFS_ABORTED;
        } else {
            fmt = n_clst < MAX_FAT12 ? FS_FAT12 : FS_FAT16;
        }
        lo->fmt = fmt;
        lo->pau = pau;
        lo->sz_rsv = sz_rsv;
        lo->sz_fat = sz_fat;
        lo->sz_dir = sz_dir;
        lo->n_clst = n_clst;
        return FR_OK;
    }
    return FR_MKFS_ABORTED;
}

FRESULT ff_exfat_mkfs(FATFS *fs, BYTE *buf, LBA_t b_vol, LBA_t sz_vol, DWORD au, DWORD sz_blk);

FRESULT f_mkfs(FATFS *fs, BYTE opt, DWORD au, void *work, UINT len) {
    if (fs == nullptr) {
        return FR_INVALID_OBJECT;
    }
    if (work == nullptr || len < FF_MAX_SS || (opt & FM_ANY) == 0) {
        return FR_INVALID_PARAMETER;
    }
    BYTE *buf = (BYTE *)work;
    fs->winsect = (LBA_t)~0u;
    fs->wflag = 0;
    DSTATUS st = 0;
    if (ff_disk_ioctl(fs, IOCTL_INIT, &st) != RES_OK || (st & STA_NOINIT)) {
        return FR_NOT_READY;
    }
    if (st & STA_PROTECT) {
        return FR_WRITE_PROTECTED;
    }
    DWORD sz_blk = 1;
    if (ff_disk_ioctl(fs, GET_BLOCK_SIZE, &sz_blk) != RES_OK || sz_blk == 0 || sz_blk > 32768 || (sz_blk & (sz_blk - 1))) {
        sz_blk = 1;
    }
    DWORD pau = au / FF_MAX_SS; // au is given in bytes, 0 = automatic
    if (au != 0 && (au % FF_MAX_SS != 0 || (pau & (pau - 1)) != 0 || pau > 32768)) {
        return FR_INVALID_PARAMETER;
    }

    LBA_t b_vol, sz_vol;
    bool write_mbr = false;
    if (fs->part != 0) {
        if (fs->part > 4) {
            return FR_INVALID_PARAMETER;
        }
        if (ff_disk_read(fs, buf, 0, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
        const BYTE *pte = buf + 446 + 16 * (fs->part - 1);
        if (ld_word(buf + 510) != 0xAA55 || pte[4] == 0) {
            return FR_MKFS_ABORTED; // no such partition
        }
        b_vol = ld_dword(pte + 8);
        sz_vol = ld_dword(pte + 12);
    } else {
        DWORD sz_disk = 0;
        if (ff_disk_ioctl(fs, GET_SECTOR_COUNT, &sz_disk) != RES_OK) {
            return FR_DISK_ERR;
        }
        if (opt & FM_SFD) {
            b_vol = 0;
            sz_vol = sz_disk;
        } else {
            b_vol = sz_blk > 63 ? sz_blk : 63;
            if (sz_disk <= b_vol) {
                return FR_MKFS_ABORTED;
            }
            sz_vol = sz_disk - b_vol;
            write_mbr = true;
        }
    }
    if (sz_vol < 128) {
        return FR_MKFS_ABORTED;
    }

    BYTE allowed = opt & FM_ANY;
    BYTE sys_type;
    if ((allowed & FM_EXFAT) && (allowed == FM_EXFAT || sz_vol >= 0x4000000)) {
        FRESULT res = ff_exfat_mkfs(fs, buf, b_vol, sz_vol, pau, sz_blk);
        if (res != FR_OK) {
            return res;
        }
        sys_type = 0x07;
    } else {
        if (pau > 128) {
            return FR_INVALID_PARAMETER;
        }
        const BYTE n_fats = 1;
        Layout lo;
        FRESULT res = plan(allowed & (FM_FAT | FM_FAT32), pau, sz_vol, n_fats, sz_blk, &lo);
        if (res != FR_OK) {
            return res;
        }
        bool fat32 = lo.fmt == FS_FAT32;
        DWORD volid = ff_volid(fs);
        fs->fs_type = 0; // from here on, whatever was mounted is gone

        // Boot sector.
        memset(buf, 0, FF_MAX_SS);
        buf[0] = 0xEB, buf[1] = fat32 ? 0x58 : 0x3C, buf[2] = 0x90;
        memcpy(buf + 3, "MSDOS5.0", 8);
        st_word(buf + 11, FF_MAX_SS);
        buf[13] = (BYTE)lo.pau;
        st_word(buf + 14, (WORD)lo.sz_rsv);
        buf[16] = n_fats;
        st_word(buf + 17, fat32 ? 0 : 512);
        if (sz_vol < 0x10000) {
            st_word(buf + 19, (WORD)sz_vol);
        } else {
            st_dword(buf + 32, sz_vol);
        }
        buf[21] = 0xF8;
        st_word(buf + 24, 63);
        st_word(buf + 26, 255);
        st_dword(buf + 28, b_vol);
        UINT ext;
        if (fat32) {
            st_dword(buf + 36, lo.sz_fat);
            st_dword(buf + 44, 2); // root directory cluster
            st_word(buf + 48, 1);  // FSINFO sector
            st_word(buf + 50, 6);  // backup boot sector
            ext = 64;
        } else {
            st_word(buf + 22, (WORD)lo.sz_fat);
            ext = 36;
        }
        buf[ext] = 0x80;       // drive number
        buf[ext + 2] = 0x29;   // extended boot signature
        st_dword(buf + ext + 3, volid);
        memcpy(buf + ext + 7, "NO NAME    ", 11);
        memcpy(buf + ext + 18, fat32 ? "FAT32   " : lo.fmt == FS_FAT12 ? "FAT12   " : "FAT16   ", 8);
        UINT code = fat32 ? 0x5A : 0x3E;
        buf[code] = 0xCD, buf[code + 1] = 0x18, buf[code + 2] = 0xEB, buf[code + 3] = 0xFE; // not bootable
        st_word(buf + 510, 0xAA55);
        if ((res = write_sector(fs, buf, b_vol)) != FR_OK) {
            return res;
        }
        if (fat32) {
            if ((res = write_sector(fs, buf, b_vol + 6)) != FR_OK) {
                return res;
            }
            memset(buf, 0, FF_MAX_SS);
            st_dword(buf, 0x41615252);
            st_dword(buf + 484, 0x61417272);
            st_dword(buf + 488, lo.n_clst - 1); // all but the root's cluster
            st_dword(buf + 492, 3);
            st_dword(buf + 508, 0xAA550000);
            if ((res = write_sector(fs, buf, b_vol + 1)) != FR_OK || (res = write_sector(fs, buf, b_vol + 7)) != FR_OK) {
                return res;
            }
        }

        // FATs, with the media entry, the reserved entry and FAT32's root chain.
        LBA_t sect = b_vol + lo.sz_rsv;
        for (UINT i = 0; i < n_fats; i++) {
            if ((res = zero_sectors(fs, buf, sect + 1, lo.sz_fat - 1)) != FR_OK) {
                return res;
            }
            memset(buf, 0, FF_MAX_SS);
            if (fat32) {
                st_dword(buf, 0x0FFFFFF8);
                st_dword(buf + 4, 0x0FFFFFFF);
                st_dword(buf + 8, 0x0FFFFFFF);
            } else if (lo.fmt == FS_FAT16) {
                st_dword(buf, 0xFFFFFFF8);
            } else {
                st_dword(buf, 0x00FFFFF8);
            }
            if ((res = write_sector(fs, buf, sect)) != FR_OK) {
                return res;
            }
            sect += lo.sz_fat;
        }
        // Root directory: the fixed area, or FAT32's first cluster.
        if ((res = zero_sectors(fs, buf, sect, fat32 ? lo.pau : lo.sz_dir)) != FR_OK) {
            return res;
        }
        sys_type = fat32 ? 0x0C : lo.fmt == FS_FAT12 ? 0x01 : sz_vol < 0x10000 ? 0x04 : 0x06;
    }

    if (write_mbr) {
        memset(buf, 0, FF_MAX_SS);
        BYTE *pte = buf + 446;
        put_chs(pte + 1, b_vol);
        pte[4] = sys_type;
        put_chs(pte + 5, b_vol + sz_vol - 1);
        st_dword(pte + 8, b_vol);
        st_dword(pte + 12, sz_vol);
        st_word(buf + 510, 0xAA55);
        FRESULT res = write_sector(fs, buf, 0);
        if (res != FR_OK) {
            return res;
        }
    } else if (fs->part != 0) {
        if (ff_disk_read(fs, buf, 0, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
        BYTE *type = buf + 446 + 16 * (fs->part - 1) + 4;
        if (*type != sys_type) {
            // Only a courtesy to other systems: the volume is complete, and a
            // device whose table is synthesised may refuse the write.
            *type = sys_type;
            write_sector(fs, buf, 0);
        }
    }
    if (ff_disk_ioctl(fs, CTRL_SYNC, nullptr) != RES_OK) {
        return FR_DISK_ERR;
    }
    return FR_OK;
}
