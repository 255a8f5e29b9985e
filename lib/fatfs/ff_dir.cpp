// Directory entries: walking a directory's entries (on the static FAT12/16
// root or along a cluster chain), reading long-name sequences, looking names
// up, registering and removing entries, and resolving paths. Walks are bounded
// by the 65536-entry limit of a directory, so a looping chain ends in an error.
#include "lib/fatfs/ff_internal.h"

// Moves a DIR cursor over 32-byte entries: dptr is the entry index, clust and sect say where that
// entry lies, and sect 0 means the walk has ended. Lookup and reading load the cursor's sector
// into the shared window fs->win and leave blk_ofs at the first entry of the set they stopped on,
// which removal and rereading start from. Path resolution splits the path, then for each component
// builds the name, searches the current directory and enters the result. fs->lfnbuf carries the
// wanted name into searches and registration but receives the found name when reading, so the
// order of these calls matters.
static constexpr BYTE lfn_offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

DWORD ff_ld_clust(const FATFS *fs, const BYTE *dir) {
    DWORD cl = ld_word(dir + DIR_FstClusLO);
    if (fs->fs_type == FS_FAT32) {
        cl |= (DWORD)ld_word(dir + DIR_FstClusHI) << 16;
    }
    return cl;
}

// Needs fs_type to be set already: on FAT12/16 the high word is left untouched. On FAT32 cluster
// 0x12345 is stored as low word 0x2345 and high word 0x0001.
void ff_st_clust(const FATFS *fs, BYTE *dir, DWORD cl) {
    st_word(dir + DIR_FstClusLO, (WORD)cl);
    if (fs->fs_type == FS_FAT32) {
        st_word(dir + DIR_FstClusHI, (WORD)(cl >> 16));
    }
}

// Start cluster 0 means the fixed root area only on FAT12/16; on the other types ff_dir_sdi turns
// 0 into the root's real start cluster.
static bool static_root(const DIR *dp) {
    return dp->obj.sclust == 0 && (dp->obj.fs->fs_type == FS_FAT12 || dp->obj.fs->fs_type == FS_FAT16);
}

// Places the cursor on entry index ofs, not on a byte offset. Chains are followed from their
// start, so this can also move backwards. It loads no sector; callers do that through dir_load or
// ff_move_window.
FRESULT ff_dir_sdi(DIR *dp, DWORD ofs) {
    FATFS *fs = dp->obj.fs;
    if (ofs >= MAX_DIR) {
        return FR_INT_ERR;
    }
    dp->dptr = ofs;
    if (static_root(dp)) {
        if (ofs >= fs->n_rootdir) {
            return FR_INT_ERR;
        }
        dp->clust = 0;
        dp->sect = fs->dirbase + ofs / (FF_MAX_SS / SZDIRE);
        return FR_OK;
    }
    DWORD clst = dp->obj.sclust ? dp->obj.sclust : fs->dirbase;
    DWORD epc = (DWORD)fs->csize * (FF_MAX_SS / SZDIRE);
    // A non-zero objsize is a directory's size in bytes. Zero means no size is known, so the end
    // of the chain is the limit.
    if (dp->obj.objsize != 0 && (FSIZE_t)ofs * SZDIRE >= dp->obj.objsize) {
        return FR_INT_ERR;
    }
    // With 16 entries per sector and 8 sectors per cluster, epc is 128: entry 300 takes two steps
    // along the chain, leaves 44, and lands in sector 2 of the third cluster, slot 12.
    while (ofs >= epc) {
        DWORD next;
        FRESULT res = ff_obj_next(fs, &dp->obj, clst, &next);
        if (res != FR_OK) {
            return res;
        }
        if (next == 0) {
            return FR_INT_ERR;
        }
        clst = next;
        ofs -= epc;
    }
    dp->clust = clst;
    dp->sect = ff_clst2sect(fs, clst);
    if (dp->sect == 0) {
        return FR_INT_ERR;
    }
    dp->sect += ofs / (FF_MAX_SS / SZDIRE);
    return FR_OK;
}

// Advances by one entry. At the end it sets sect to 0 but keeps dptr, so a further call answers
// FR_NO_FILE. With stretch a cluster is added at the end of a chain; where growth is impossible
// the answer is FR_DENIED.
FRESULT ff_dir_next(DIR *dp, bool stretch) {
    FATFS *fs = dp->obj.fs;
    DWORD ofs = dp->dptr + 1;
    if (dp->sect == 0) {
        return FR_NO_FILE;
    }
    DWORD epc = (DWORD)fs->csize * (FF_MAX_SS / SZDIRE);
    bool sized_end = dp->obj.objsize != 0 && (FSIZE_t)ofs * SZDIRE >= dp->obj.objsize;
    // When stretching, a sized directory may pass its end only on a cluster boundary, because it
    // grows by whole clusters.
    if (ofs >= MAX_DIR || (sized_end && (!stretch || ofs % epc != 0))) {
        dp->sect = 0; // the sized end of an exFAT directory, or the longest any directory may be
        return stretch ? FR_DENIED : FR_NO_FILE;
    }
    // The sector changes only when the index crosses a multiple of the entries per sector. With 16
    // entries and 8 sectors per cluster, entry 112 needs just the next sector, while entry 128
    // needs the next cluster.
    if (ofs % (FF_MAX_SS / SZDIRE) == 0) {
        if (static_root(dp)) {
            if (ofs >= fs->n_rootdir) {
                dp->sect = 0;
                return stretch ? FR_DENIED : FR_NO_FILE;
            }
            dp->sect++;
        } else if ((ofs / (FF_MAX_SS / SZDIRE)) % fs->csize == 0) {
            DWORD next = 0;
            // At the sized end the chain is not consulted: next stays 0, which leads straight to
            // the allocation below.
            FRESULT res = sized_end ? FR_OK : ff_obj_next(fs, &dp->obj, dp->clust, &next);
            if (res != FR_OK) {
                return res;
            }
            if (next == 0) {
                if (!stretch) {
                    dp->sect = 0;
                    return FR_NO_FILE;
                }
                res = fs->fs_type == FS_EXFAT ? ff_exfat_alloc(fs, &dp->obj, dp->clust, &next)
                                              : ff_create_chain(fs, dp->clust, &next);
                if (res != FR_OK) {
                    return res;
                }
                // The new cluster must be zeroed before use: a first byte of 0 ends a directory,
                // and old contents would otherwise be read as entries.
                if ((res = ff_zero_cluster(fs, next)) != FR_OK) {
                    return res;
                }
                if (fs->fs_type == FS_EXFAT && dp->obj.objsize != 0) {
                    // A sized directory grows: its own entry set must say so.
                    dp->obj.objsize += (FSIZE_t)epc * SZDIRE;
                    ff_xupdate_t u{};
                    u.mask = XU_ALLOC;
                    u.sclust = dp->obj.sclust;
                    u.size = u.valid = dp->obj.objsize;
                    u.contig = (dp->obj.stat & FF_OBJ_CONTIG) != 0;
                    res = ff_exfat_update(fs, dp->obj.c_scl, dp->obj.c_stat, dp->obj.c_size, dp->obj.c_ofs, &u);
                    if (res != FR_OK) {
                        return res;
                    }
                }
            }
            dp->clust = next;
            dp->sect = ff_clst2sect(fs, next);
        } else {
            dp->sect++;
        }
    }
    dp->dptr = ofs;
    return FR_OK;
}

// Only computes an address inside the window, so the sector dp->sect must already be loaded. The
// pointer stops being valid for this entry once the window moves to another sector.
BYTE *ff_dir_entry(DIR *dp) { return dp->obj.fs->win + (dp->dptr % (FF_MAX_SS / SZDIRE)) * SZDIRE; }

// Sets *ent even when loading fails, so callers must check the result before using the pointer.
static FRESULT dir_load(DIR *dp, BYTE **ent) {
    FRESULT res = ff_move_window(dp->obj.fs, dp->sect);
    *ent = ff_dir_entry(dp);
    return res;
}

// Stores the 13 characters of long-name entry number n (1-based) into the
// name buffer. The last entry of a sequence also fixes the name's length.
static bool pick_lfn(WORD *lfn, const BYTE *ent, UINT n, bool last) {
    if (ent[LDIR_Type] != 0) {
        return false;
    }
    // Entry n covers name positions from (n - 1) * 13. Entry 2 starts at 13, and lfn_offsets gives
    // the scattered places of its 13 characters within the entry.
    UINT i = (n - 1) * 13;
    for (UINT k = 0; k < 13; k++, i++) {
        WORD wc = ld_word(ent + lfn_offsets[k]);
        if (wc == 0) {
            if (!last) {
                return false; // only the last entry may end early
            }
            // A terminator at position 0 would make an empty name, which is refused.
            if (i == 0) {
                return false;
            }
            lfn[i] = 0;
            return true;
        }
        // Position FF_MAX_LFN is reserved for the terminator, so a character there means the name
        // is too long.
        if (i >= FF_MAX_LFN) {
            return false;
        }
        lfn[i] = wc;
    }
    if (last) {
        if (i > FF_MAX_LFN) {
            return false;
        }
        lfn[i] = 0;
    }
    return true;
}

// Returns the next usable entry at or after the cursor and leaves the cursor on it; the caller
// must step on with ff_dir_next before reading again. With vol set it looks for the volume label
// instead. fs->lfnbuf holds a valid name only when *has_lfn is true.
FRESULT ff_dir_read(DIR *dp, bool vol, bool *has_lfn) {
    FATFS *fs = dp->obj.fs;
    BYTE ord = 0xFF, sum = 0xFF;
    *has_lfn = false;
    if (fs->fs_type == FS_EXFAT) {
        bool match;
        *has_lfn = true;
        // Passing no wanted name makes ff_exfat_read store the name it finds in fs->lfnbuf.
        return vol ? FR_NO_FILE : ff_exfat_read(dp, nullptr, &match);
    }
    while (dp->sect) {
        BYTE *ent;
        FRESULT res = dir_load(dp, &ent);
        if (res != FR_OK) {
            return res;
        }
        BYTE c = ent[DIR_Name];
        if (c == 0) {
            return FR_NO_FILE;
        }
        BYTE a = ent[DIR_Attr] & 0x3F;
        if (c == DDEM || (c == '.' && a != AM_LFN)) {
            ord = 0xFF;
        } else if (a == AM_LFN) {
            if (vol) {
                ord = 0xFF;
            } else if (c & LLEF) {
                // Long-name entries lie in descending order, the highest marked with LLEF. A
                // three-entry name has first bytes 0x43, 2 and 1, so ord runs 3, 2, 1 and the
                // short entry must follow directly. 0xFF means no sequence is in progress.
                BYTE n = c & 0x1F;
                sum = ent[LDIR_Chksum];
                dp->blk_ofs = dp->dptr;
                ord = (n >= 1 && n <= 20 && pick_lfn(fs->lfnbuf, ent, n, true)) ? n : 0xFF;
            } else if (ord != 0xFF && c == ord - 1 && ent[LDIR_Chksum] == sum && pick_lfn(fs->lfnbuf, ent, c, false)) {
                ord = c;
            } else {
                ord = 0xFF;
            }
        } else {
            bool is_vol = (a & ~AM_ARC) == AM_VOL;
            // When files are wanted, anything with the volume bit is passed over, even if other
            // bits keep it from counting as a label.
            if (is_vol == vol && (vol || !(a & AM_VOL))) {
                *has_lfn = !vol && ord == 1 && sum == ff_sum_sfn(ent);
                // Without a complete sequence and matching checksum, the long entries before this
                // one are not its own, so the set starts at the short entry itself.
                if (!*has_lfn) {
                    dp->blk_ofs = dp->dptr;
                }
                return FR_OK;
            }
            ord = 0xFF;
        }
        if ((res = ff_dir_next(dp, false)) != FR_OK) {
            return res;
        }
    }
    return FR_NO_FILE;
}

// Compares long-name entry n with the looked-up name, ignoring case.
static bool cmp_lfn(const WORD *lfn, const BYTE *ent, UINT n, bool last) {
    if (ent[LDIR_Type] != 0) {
        return false;
    }
    // On a shorter lookup name this position can lie past its terminator, in stale characters. A
    // false match here does no harm: the entry that covers the terminator meets lfn[i] == 0 and
    // fails.
    UINT i = (n - 1) * 13;
    for (UINT k = 0; k < 13; k++, i++) {
        WORD wc = ld_word(ent + lfn_offsets[k]);
        if (i > FF_MAX_LFN) {
            return false;
        }
        if (wc == 0) {
            return last && lfn[i] == 0;
        }
        if (lfn[i] == 0 || ff_wtoupper(wc) != ff_wtoupper(lfn[i])) {
            return false;
        }
    }
    // A last entry that is completely full stores no terminator, so the looked-up name must end
    // exactly here. A 13-character name is such a case.
    return !last || (i <= FF_MAX_LFN && lfn[i] == 0);
}

// Whether the short entry's display name equals the looked-up name.
static bool cmp_sfn(const WORD *lfn, const BYTE *ent) {
    char name[FF_SFN_BUF + 1];
    ff_get_sfn(ent, name);
    // Short names are decoded to UTF-8; compare through UTF-8 of the lookup.
    char want[FF_SFN_BUF * 3 + 4];
    UINT len = 0;
    // Counting stops at 13, enough to tell that the name exceeds the 12 characters of an 8.3 name
    // with its dot.
    while (lfn[len] && len < 13) {
        len++;
    }
    if (len > 12 || !ff_utf16_to_utf8(lfn, len, want, sizeof(want))) {
        return false;
    }
    // Case-insensitive on ASCII letters (short names are stored upper case).
    UINT i = 0;
    for (; name[i] && want[i]; i++) {
        if (ff_ascii_upper(name[i]) != ff_ascii_upper(want[i])) {
            return false;
        }
    }
    // The loop stops when either string ends; the two bytes are equal only if both ended together.
    return name[i] == want[i];
}

// Searches the whole directory for the name in fs->lfnbuf. On FR_OK the cursor and the window are
// on the short entry and blk_ofs is at the start of its set, as ff_dir_remove and ff_dir_reread
// need.
FRESULT ff_dir_find(DIR *dp) {
    FATFS *fs = dp->obj.fs;
    if (fs->fs_type == FS_EXFAT) {
        return ff_exfat_find(dp);
    }
    FRESULT res = ff_dir_sdi(dp, 0);
    if (res != FR_OK) {
        return res;
    }
    BYTE ord = 0xFF, sum = 0xFF;
    bool match = false;
    do {
        BYTE *ent;
        if ((res = dir_load(dp, &ent)) != FR_OK) {
            return res;
        }
        BYTE c = ent[DIR_Name];
        if (c == 0) {
            return FR_NO_FILE;
        }
        BYTE a = ent[DIR_Attr] & 0x3F;
        if (c == DDEM || (c == '.' && a != AM_LFN) || ((a & AM_VOL) && a != AM_LFN)) {
            ord = 0xFF;
        } else if (a == AM_LFN) {
            if (c & LLEF) {
                BYTE n = c & 0x1F;
                sum = ent[LDIR_Chksum];
                dp->blk_ofs = dp->dptr;
                ord = (n >= 1 && n <= 20) ? n : 0xFF;
                match = ord != 0xFF && cmp_lfn(fs->lfnbuf, ent, n, true);
            } else if (ord != 0xFF && c == ord - 1 && ent[LDIR_Chksum] == sum) {
                ord = c;
                // One differing part spoils the whole sequence, but ord is still tracked so that
                // blk_ofs stays right if the short name matches.
                match = match && cmp_lfn(fs->lfnbuf, ent, c, false);
            } else {
                ord = 0xFF;
            }
        } else {
            bool lfn_ok = ord == 1 && sum == ff_sum_sfn(ent);
            if (!lfn_ok) {
                dp->blk_ofs = dp->dptr;
            }
            // The short name is tried even when a valid long name did not match, so a file can be
            // found by either name.
            if ((lfn_ok && match) || cmp_sfn(fs->lfnbuf, ent)) {
                return FR_OK;
            }
            ord = 0xFF;
        }
        res = ff_dir_next(dp, false);
    } while (res == FR_OK);
    return res;
}

// Looks for a short entry with exactly the 11 name bytes `sfn`.
static FRESULT find_sfn(DIR *dp, const BYTE *sfn) {
    FRESULT res = ff_dir_sdi(dp, 0);
    while (res == FR_OK) {
        BYTE *ent;
        if ((res = dir_load(dp, &ent)) != FR_OK) {
            return res;
        }
        if (ent[0] == 0) {
            return FR_NO_FILE;
        }
        BYTE a = ent[DIR_Attr] & 0x3F;
        if (ent[0] != DDEM && a != AM_LFN && !(a & AM_VOL) && memcmp(ent, sfn, 11) == 0) {
            return FR_OK;
        }
        res = ff_dir_next(dp, false);
    }
    return res;
}

// Finds n consecutive free entries (stretching the directory when needed) and
// leaves dp at the first of them.
FRESULT ff_dir_alloc(DIR *dp, UINT n) {
    // Always starts at entry 0, so gaps left by removed entries are reused before the directory
    // grows.
    FRESULT res = ff_dir_sdi(dp, 0);
    UINT run = 0;
    while (res == FR_OK) {
        BYTE *ent;
        if ((res = dir_load(dp, &ent)) != FR_OK) {
            return res;
        }
        // An exFAT entry is free when its in-use bit 0x80 is clear. On FAT both deleted entries
        // and those at the end mark count.
        bool free = dp->obj.fs->fs_type == FS_EXFAT ? ent[0] < 0x80 : (ent[0] == DDEM || ent[0] == 0);
        if (free) {
            if (++run == n) {
                // The run may have begun in an earlier sector or cluster, so the position is
                // worked out again from the index. For n = 3 ending at entry 17 the cursor goes
                // back to 15.
                return ff_dir_sdi(dp, dp->dptr - (n - 1));
            }
        } else {
            run = 0;
        }
        res = ff_dir_next(dp, true);
    }
    return res == FR_NO_FILE ? FR_DENIED : res;
}

// Writes the entries for the name in dp->fn and fs->lfnbuf. It does not check whether the long
// name exists already; a search must come first. On success the cursor and the window are on the
// new short entry, whose attributes, cluster, size and times are still zero.
FRESULT ff_dir_register(DIR *dp) {
    FATFS *fs = dp->obj.fs;
    BYTE *fn = dp->fn;
    BYTE flags = fn[NSFLAG];
    FRESULT res;
    if (flags & NS_LFN) {
        // Choose a short name no other entry uses: the basis itself when it
        // lost nothing and is free, else the first free numbered variant.
        BYTE basis[11];
        memcpy(basis, fn, 11);
        UINT seq = (flags & NS_LOSS) ? 1 : 0;
        for (;; seq++) {
            if (seq > 0) {
                // Bounds the search for a free number, since each try scans the whole directory.
                if (seq > 1000) {
                    return FR_DENIED;
                }
                ff_gen_numname(fn, basis, fs->lfnbuf, seq);
            }
            res = find_sfn(dp, fn);
            if (res == FR_NO_FILE) {
                break;
            }
            if (res != FR_OK) {
                return res;
            }
        }
    }
    UINT len = 0;
    while (fs->lfnbuf[len]) {
        len++;
    }
    // 13 characters per long entry, rounded up, plus the short entry: a length of 13 gives 2
    // entries, 14 gives 3.
    UINT n_ent = (flags & NS_LFN) ? (len + 12) / 13 + 1 : 1;
    if ((res = ff_dir_alloc(dp, n_ent)) != FR_OK) {
        return res;
    }
    dp->blk_ofs = dp->dptr;
    // The checksum ties the long entries to the short name, so it must be taken after the numbered
    // variant has been settled.
    BYTE sum = ff_sum_sfn(fn);
    // Written in descending order so that entry 1 ends up next to the short entry. With n_ent at 1
    // the loop does not run.
    for (UINT ord = n_ent - 1; ord >= 1; ord--) {
        BYTE *ent;
        if ((res = dir_load(dp, &ent)) != FR_OK) {
            return res;
        }
        memset(ent, 0, SZDIRE);
        ent[LDIR_Ord] = (BYTE)(ord | (ord == n_ent - 1 ? LLEF : 0));
        ent[LDIR_Attr] = AM_LFN;
        ent[LDIR_Chksum] = sum;
        UINT i = (ord - 1) * 13;
        WORD wc = 1;
        for (UINT k = 0; k < 13; k++, i++) {
            if (wc != 0xFFFF) {
                // A 5-character name fills positions 0 to 4, gets 0 at position 5 and 0xFFFF from
                // 6 to 12. Once wc is 0xFFFF the buffer is not read again.
                wc = i <= len ? fs->lfnbuf[i] : 0xFFFF; // the terminator, then padding
                if (i == len) {
                    wc = 0;
                }
            }
            st_word(ent + lfn_offsets[k], wc);
            if (wc == 0) {
                wc = 0xFFFF;
            }
        }
        // Must be set before ff_dir_next and dir_load move on, so that the changed sector is
        // written back when the window is reused.
        fs->wflag = 1;
        if ((res = ff_dir_next(dp, false)) != FR_OK) {
            return res;
        }
    }
    BYTE *ent;
    if ((res = dir_load(dp, &ent)) != FR_OK) {
        return res;
    }
    memset(ent, 0, SZDIRE);
    memcpy(ent, fn, 11);
    ent[DIR_NTres] = flags & (NS_BODY | NS_EXT);
    fs->wflag = 1;
    return FR_OK;
}

// Marks everything from blk_ofs up to the cursor as deleted, so the cursor must still be on the
// short entry left by a search or read.
FRESULT ff_dir_remove(DIR *dp) {
    FATFS *fs = dp->obj.fs;
    DWORD last = dp->dptr;
    FRESULT res = ff_dir_sdi(dp, dp->blk_ofs);
    while (res == FR_OK) {
        BYTE *ent;
        if ((res = dir_load(dp, &ent)) != FR_OK) {
            return res;
        }
        ent[DIR_Name] = DDEM;
        fs->wflag = 1;
        if (dp->dptr >= last) {
            return FR_OK;
        }
        res = ff_dir_next(dp, false);
    }
    // The entries were walked before, so reaching the end ahead of the last one means the
    // directory is inconsistent.
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// Must follow a successful read of the same entry: the FAT branch takes its data from the window,
// the exFAT branch from the x fields that ff_exfat_read filled, and long names come from
// fs->lfnbuf.
void ff_get_fileinfo(DIR *dp, bool has_lfn, FILINFO *fno) {
    FATFS *fs = dp->obj.fs;
    if (fs->fs_type == FS_EXFAT) {
        UINT n = 0;
        while (fs->lfnbuf[n]) {
            n++;
        }
        ff_utf16_to_utf8(fs->lfnbuf, n, fno->fname, sizeof(fno->fname));
        fno->altname[0] = 0;
        fno->fattrib = (BYTE)(dp->xattr & (AM_RDO | AM_HID | AM_SYS | AM_DIR | AM_ARC));
        fno->fsize = (fno->fattrib & AM_DIR) ? 0 : dp->xsize;
        fno->fdate = (WORD)(dp->xtime >> 16);
        fno->ftime = (WORD)dp->xtime;
        return;
    }
    const BYTE *ent = ff_dir_entry(dp);
    char sfn[FF_SFN_BUF + 1];
    ff_get_sfn(ent, sfn);
    UINT len = 0;
    while (has_lfn && fs->lfnbuf[len]) {
        len++;
    }
    if (sfn[0] == 0) {
        sfn[0] = '_', sfn[1] = 0; // a blank short name must not read as the end of the listing
    }
    // If the long name cannot be converted into fname, the short name takes its place and altname
    // stays empty.
    if (has_lfn && ff_utf16_to_utf8(fs->lfnbuf, len, fno->fname, sizeof(fno->fname))) {
        memcpy(fno->altname, sfn, sizeof(sfn));
    } else {
        memcpy(fno->fname, sfn, sizeof(sfn));
        fno->altname[0] = 0;
    }
    fno->fattrib = ent[DIR_Attr] & 0x3F;
    fno->fsize = (fno->fattrib & AM_DIR) ? 0 : ld_dword(ent + DIR_FileSize);
    fno->ftime = ld_word(ent + DIR_WrtTime);
    fno->fdate = ld_word(ent + DIR_WrtDate);
}

// Points into the path or fs->cwd without copying. The text is not terminated at len, and the
// source string must stay unchanged while the component is in use.
struct PathComp {
    const char *p;
    WORD len;
};

static bool is_sep(char c) { return c == '/' || c == '\\'; }

// Splits a path (after the current directory unless it is absolute) into its
// components, applying "." and ".." lexically; ".." above the root stays at
// the root. FAT has no links, so this equals walking the dot entries.
static FRESULT split_path(FATFS *fs, const char *path, PathComp *comps, UINT *depth) {
    UINT d = 0;
    // Pass 0 takes the current directory and pass 1 the given path; an absolute path skips pass 0.
    // With cwd "a/b", the path "../c" yields the components a and c.
    for (int pass = (is_sep(path[0]) ? 1 : 0); pass < 2; pass++) {
        const char *s = pass == 0 ? fs->cwd : path;
        while (*s) {
            while (is_sep(*s)) {
                s++;
            }
            const char *b = s;
            while (*s && !is_sep(*s)) {
                s++;
            }
            UINT len = (UINT)(s - b);
            if (len == 0 || (len == 1 && b[0] == '.')) {
                continue;
            }
            if (len == 2 && b[0] == '.' && b[1] == '.') {
                if (d > 0) {
                    d--;
                }
                continue;
            }
            // The length is in UTF-8 bytes, at most 4 per character; the exact character limit is
            // not checked here.
            if (d >= FF_MAX_DEPTH || len > FF_MAX_LFN * 4) {
                return FR_INVALID_NAME;
            }
            comps[d].p = b;
            comps[d].len = (WORD)len;
            d++;
        }
    }
    *depth = d;
    return FR_OK;
}

// On FAT12/16 dirbase is a sector number, not a cluster, so 0 is returned to select the fixed root
// area.
DWORD ff_root_clust(const FATFS *fs) { return (fs->fs_type == FS_FAT32 || fs->fs_type == FS_EXFAT) ? fs->dirbase : 0; }

bool ff_found_is_dir(DIR *dp) {
    if (dp->obj.fs->fs_type == FS_EXFAT) {
        return (dp->xattr & AM_DIR) != 0;
    }
    return (ff_dir_entry(dp)[DIR_Attr] & AM_DIR) != 0;
}

// Turns the entry just found into the directory to search next. The cursor is not positioned; the
// next search does that with ff_dir_sdi.
FRESULT ff_enter_found_dir(DIR *dp) {
    FATFS *fs = dp->obj.fs;
    DWORD cl;
    if (fs->fs_type == FS_EXFAT) {
        // These copies must be taken before stat, objsize and sclust are overwritten. ff_dir_next
        // uses them to reach this directory's own entry set in its parent when the directory
        // grows.
        dp->obj.c_scl = dp->obj.sclust; // remember where the directory's own set is
        dp->obj.c_stat = dp->obj.stat;
        dp->obj.c_size = (DWORD)dp->obj.objsize;
        dp->obj.c_ofs = dp->blk_ofs;
        cl = dp->xsclust;
        dp->obj.stat = dp->xflags & FF_OBJ_CONTIG;
        dp->obj.objsize = dp->xsize;
        if (cl == 0 || dp->xsize == 0) {
            return FR_INT_ERR; // an exFAT directory always has a cluster
        }
    } else {
        cl = ff_ld_clust(fs, ff_dir_entry(dp));
        dp->obj.stat = 0;
        dp->obj.objsize = 0;
    }
    if (cl != 0 && !ff_cluster_valid(fs, cl)) {
        return FR_INT_ERR;
    }
    // Cluster 0 in a FAT entry refers to the root, so it is replaced by the root's start.
    dp->obj.sclust = cl ? cl : ff_root_clust(fs);
    return FR_OK;
}

// Used after a search, when fs->lfnbuf still holds the caller's spelling: reading the set again
// from blk_ofs puts the stored name there.
FRESULT ff_dir_reread(DIR *dp, bool *has_lfn) {
    DWORD at = dp->dptr;
    FRESULT res = ff_dir_sdi(dp, dp->blk_ofs);
    if (res == FR_OK) {
        res = ff_dir_read(dp, false, has_lfn);
    }
    // The second read must stop at the same entry as the search did; anything else is treated as
    // damage.
    if (res == FR_OK && dp->dptr != at) {
        res = FR_INT_ERR;
    }
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// The high word of the time stamp is the date and the low word the time. It changes only the
// entry's bytes; setting wflag is left to the caller.
void ff_stamp_entry(FATFS *fs, BYTE *ent, bool created) {
    DWORD tm = ff_fattime(fs);
    if (created) {
        st_word(ent + DIR_CrtTime, (WORD)tm);
        st_word(ent + DIR_CrtDate, (WORD)(tm >> 16));
        ent[DIR_CrtTime10] = 0;
    }
    st_word(ent + DIR_WrtTime, (WORD)tm);
    st_word(ent + DIR_WrtDate, (WORD)(tm >> 16));
    st_word(ent + DIR_LstAccDate, (WORD)(tm >> 16));
}

// On FR_NO_FILE only the last component is missing: dp->obj describes its parent and dp->fn holds
// its name, which is what ff_dir_register needs. A missing or non-directory component before it
// gives FR_NO_PATH.
FRESULT ff_follow_path(DIR *dp, const char *path) {
    FATFS *fs = dp->obj.fs;
    PathComp comps[FF_MAX_DEPTH];
    UINT depth;
    FRESULT res = split_path(fs, path, comps, &depth);
    if (res != FR_OK) {
        return res;
    }
    dp->obj.sclust = ff_root_clust(fs);
    dp->obj.attr = AM_DIR;
    dp->obj.objsize = 0;
    dp->obj.stat = 0;
    // The root has no entry of its own, so NS_NONAME tells callers that the cursor is not on a
    // found entry.
    if (depth == 0) {
        dp->fn[NSFLAG] = NS_NONAME;
        return ff_dir_sdi(dp, 0);
    }
    for (UINT i = 0; i < depth; i++) {
        if ((res = ff_create_name(fs, comps[i].p, comps[i].len, dp->fn)) != FR_OK) {
            return res;
        }
        res = ff_dir_find(dp);
        if (res == FR_NO_FILE) {
            return i + 1 == depth ? FR_NO_FILE : FR_NO_PATH;
        }
        if (res != FR_OK) {
            return res;
        }
        if (i + 1 == depth) {
            return FR_OK;
        }
        if (!ff_found_is_dir(dp)) {
            return FR_NO_PATH;
        }
        if ((res = ff_enter_found_dir(dp)) != FR_OK) {
            return res;
        }
    }
    return FR_OK;
}

// Builds the normalised form of `path` ("a/b", no leading '/'), for chdir.
FRESULT ff_normalise_path(FATFS *fs, const char *path, char *out, UINT cap) {
    PathComp comps[FF_MAX_DEPTH];
    UINT depth;
    FRESULT res = split_path(fs, path, comps, &depth);
    if (res != FR_OK) {
        return res;
    }
    UINT o = 0;
    for (UINT i = 0; i < depth; i++) {
        // Reserves room for a separator and the terminator. With cap 8, "abc/abc" just fits: 3 + 3
        // + 2 = 8. out must not be fs->cwd, since components may point into it.
        if (o + comps[i].len + 2 > cap) {
            return FR_NOT_ENOUGH_CORE;
        }
        if (i) {
            out[o++] = '/';
        }
        memcpy(out + o, comps[i].p, comps[i].len);
        o += comps[i].len;
    }
    out[o] = 0;
    return FR_OK;
}

// FR_OK means empty and FR_DENIED means an entry was found; other results are errors.
FRESULT ff_dir_is_empty(FATFS *fs, DWORD cl) {
    DIR d;
    d.obj.fs = fs;
    d.obj.sclust = cl;
    FRESULT res = ff_dir_sdi(&d, 0);
    while (res == FR_OK) {
        BYTE *ent;
        if ((res = dir_load(&d, &ent)) != FR_OK) {
            return res;
        }
        BYTE c = ent[0];
        if (c == 0) {
            return FR_OK;
        }
        BYTE a = ent[DIR_Attr] & 0x3F;
        // The dot entries, deleted entries, volume labels and leftover long-name entries do not
        // count as contents.
        if (c != DDEM && c != '.' && a != AM_LFN && !(a & AM_VOL)) {
            return FR_DENIED;
        }
        res = ff_dir_next(&d, false);
    }
    return res == FR_NO_FILE ? FR_OK : res;
}
