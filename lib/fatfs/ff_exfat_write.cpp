// Changing exFAT volumes: clusters from the allocation bitmap (with FAT
// chains only for objects that are not contiguous), and entry sets written,
// updated and removed with their checksums and name hashes.
#include "lib/fatfs/ff_internal.h"

// Takes clusters from the allocation bitmap, gives them back, and rewrites directory entry sets in
// place, working through the volume's one-sector window. Bitmap bits and entries are changed in
// `win` and marked with `wflag`; nothing here flushes the last change, so the caller has to. An
// object's FAT links are written only once its clusters stop being one unbroken run, with
// FF_OBJ_CONTIG telling which form applies. A new set is first filled in and then passed through
// the same update that later changes use, so one routine computes the set checksum.
#define XDIR_FILE 0x85
#define XDIR_STREAM 0xC0
#define XDIR_NAME 0xC1
// Bit 0x80 of the type marks an entry in use: 0x83 is a live label, 0x03 the same entry unused.
#define XDIR_LABEL 0x83

// Bit 0 stands for cluster 2. A 512-byte sector holds 4096 bits, so cluster 5000 is bit 4998:
// second bitmap sector, byte 112, bit 6. A failed read leaves *used false, so the result has to be
// checked first.
static FRESULT bit_get(FATFS *fs, DWORD c, bool *used) {
    DWORD i = c - 2;
    FRESULT res = ff_move_window(fs, fs->bitbase + i / (FF_MAX_SS * 8));
    *used = res == FR_OK && (fs->win[(i / 8) % FF_MAX_SS] >> (i % 8)) & 1;
    return res;
}

static FRESULT bit_set(FATFS *fs, DWORD c, bool used) {
    DWORD i = c - 2;
    FRESULT res = ff_move_window(fs, fs->bitbase + i / (FF_MAX_SS * 8));
    if (res == FR_OK) {
        BYTE *b = fs->win + (i / 8) % FF_MAX_SS;
        BYTE m = (BYTE)(1u << (i % 8));
        *b = used ? (BYTE)(*b | m) : (BYTE)(*b & ~m);
        fs->wflag = 1;
        // Counted without looking at the old bit, so callers must pass only clusters whose state
        // really changes.
        fs->free_delta += used ? -1 : 1;
    }
    return res;
}

// Finds a free cluster, trying the one after `last` first so that a file stays in one run where
// possible, then wrapping round to 2. Each cluster is tried once, and `last` itself comes at the
// end. With `last` 0 the search starts at 2, and the caller stores the result as the first
// cluster.
FRESULT ff_exfat_alloc(FATFS *fs, FFOBJID *obj, DWORD last, DWORD *ncl) {
    if (last != 0 && !ff_cluster_valid(fs, last)) {
        return FR_INT_ERR;
    }
    DWORD cand = last ? last : 1;
    FRESULT res;
    for (DWORD n = 0; n < fs->n_fatent - 2; n++) {
        if (++cand >= fs->n_fatent) {
            cand = 2;
        }
        bool used;
        if ((res = bit_get(fs, cand, &used)) != FR_OK) {
            return res;
        }
        if (used) {
            continue;
        }
        if ((res = bit_set(fs, cand, true)) != FR_OK) {
            return res;
        }
        if (last == 0) {
            obj->stat |= FF_OBJ_CONTIG; // a new object starts contiguous
        } else if (obj->stat & FF_OBJ_CONTIG) {
            // As long as the run holds, the FAT is not touched. With sclust 10, last 12 and cand
            // 20, the links written are 10 to 11, 11 to 12, 12 to 20 and an end mark at 20.
            if (cand != last + 1) {
                // The run breaks: give the clusters so far a chain.
                for (DWORD c = obj->sclust; c < last; c++) {
                    if ((res = ff_put_fat(fs, c, c + 1)) != FR_OK) {
                        return res;
                    }
                }
                if ((res = ff_put_fat(fs, last, cand)) != FR_OK || (res = ff_put_fat(fs, cand, 0xFFFFFFFF)) != FR_OK) {
                    return res;
                }
                obj->stat &= (BYTE)~FF_OBJ_CONTIG;
            }
        } else if ((res = ff_put_fat(fs, last, cand)) != FR_OK || (res = ff_put_fat(fs, cand, 0xFFFFFFFF)) != FR_OK) {
            return res;
        }
        *ncl = cand;
        return FR_OK;
    }
    return FR_DENIED;
}

// Frees from cluster `from` to the end of the object. A contiguous object has no links to follow,
// so its end comes from `alloc_size`, which must still be the size before any cut; `prev` matters
// only for chains, where it becomes the new last cluster.
FRESULT ff_exfat_free(FATFS *fs, const FFOBJID *obj, DWORD from, DWORD prev, FSIZE_t alloc_size) {
    FRESULT res;
    DWORD bcs = (DWORD)fs->csize * FF_MAX_SS;
    if (obj->stat & FF_OBJ_CONTIG) {
        // The end is exclusive: sclust 10 with 10000 bytes in 4096-byte clusters gives 13, so 10
        // to 12 belong to the object.
        QWORD end = (QWORD)obj->sclust + (alloc_size + bcs - 1) / bcs;
        if (end > fs->n_fatent) {
            return FR_INT_ERR;
        }
        for (DWORD c = from; c < end; c++) {
            if ((res = bit_set(fs, c, false)) != FR_OK) {
                return res;
            }
        }
        return FR_OK;
    }
    if (prev != 0 && (res = ff_put_fat(fs, prev, 0xFFFFFFFF)) != FR_OK) {
        return res;
    }
    // The count stops a chain that loops back on itself.
    for (DWORD n = 0; from != 0; n++) {
        if (n >= fs->n_fatent) {
            return FR_INT_ERR;
        }
        DWORD next;
        if ((res = ff_next_cluster(fs, from, &next)) != FR_OK || (res = bit_set(fs, from, false)) != FR_OK) {
            return res;
        }
        from = next;
    }
    return FR_OK;
}

static WORD set_sum(WORD sum, const BYTE *e, bool primary) {
    for (UINT i = 0; i < SZDIRE; i++) {
        // Bytes 2 and 3 of the primary entry hold the checksum itself, so they cannot be part of
        // it.
        if (!(primary && (i == 2 || i == 3))) {
            sum = (WORD)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + e[i]);
        }
    }
    return sum;
}

static FRESULT set_dir(FATFS *fs, DIR *d, DWORD scl, BYTE stat, FSIZE_t size, DWORD ofs) {
    memset(d, 0, sizeof(*d));
    d->obj.fs = fs;
    d->obj.sclust = scl;
    d->obj.stat = stat;
    d->obj.objsize = size;
    return ff_dir_sdi(d, ofs);
}

// Applies the fields chosen in `u->mask` while summing the whole set, then goes back to the first
// entry to store the sum. With `u` null it only recomputes the checksum.
FRESULT ff_exfat_update(FATFS *fs, DWORD scl, BYTE stat, FSIZE_t dsize, DWORD ofs, const ff_xupdate_t *u) {
    DIR d;
    FRESULT res = set_dir(fs, &d, scl, stat, dsize, ofs);
    if (res == FR_OK) {
        res = ff_move_window(fs, d.sect);
    }
    if (res != FR_OK) {
        return res;
    }
    BYTE *e = ff_dir_entry(&d);
    // At least a stream and one name entry must follow; at most 18, as 255 characters at 15 per
    // entry need 17 name entries.
    if (e[0] != XDIR_FILE || e[1] < 2 || e[1] > 18) {
        return FR_INT_ERR; // the set is not where it was
    }
    UINT nsec = e[1];
    WORD sum = 0;
    for (UINT i = 0; i <= nsec; i++) {
        if (i > 0 && ((res = ff_dir_next(&d, false)) != FR_OK || (res = ff_move_window(fs, d.sect)) != FR_OK)) {
            return res == FR_NO_FILE ? FR_INT_ERR : res;
        }
        e = ff_dir_entry(&d);
        if (i == 0 && u) {
            if (u->mask & XU_ATTR) {
                st_word(e + 4, u->attr);
            }
            if (u->mask & XU_CTIME) {
                st_dword(e + 8, u->ctime);
                e[20] = 0, e[22] = 0;
            }
            if (u->mask & XU_MTIME) {
                st_dword(e + 12, u->mtime);
                st_dword(e + 16, u->mtime);
                e[21] = 0, e[23] = 0, e[24] = 0;
            }
            fs->wflag = 1;
        } else if (i == 1 && u && (u->mask & XU_ALLOC)) {
            if (e[0] != XDIR_STREAM) {
                return FR_INT_ERR;
            }
            // Bit 0x02 says the FAT holds no chain for this object; it is left clear when there is
            // no first cluster.
            e[1] = (BYTE)(0x01 | (u->contig && u->sclust ? 0x02 : 0));
            st_qword(e + 8, u->valid);
            st_dword(e + 20, u->sclust);
            st_qword(e + 24, u->size);
            fs->wflag = 1;
        }
        sum = set_sum(sum, e, i == 0);
    }
    // The walk may have ended in another sector, so the first entry is located and loaded again.
    if ((res = set_dir(fs, &d, scl, stat, dsize, ofs)) != FR_OK || (res = ff_move_window(fs, d.sect)) != FR_OK) {
        return res;
    }
    st_word(ff_dir_entry(&d) + 2, sum);
    fs->wflag = 1;
    return FR_OK;
}

FRESULT ff_exfat_register(DIR *dp, WORD attr, DWORD tm) {
    FATFS *fs = dp->obj.fs;
    const WORD *name = fs->lfnbuf;
    UINT len = 0;
    WORD hash = 0;
    while (name[len]) {
        WORD u = ff_wtoupper(name[len]);
        // The hash is taken over the upper-case form, low byte before high byte, so names
        // differing only in case hash alike.
        hash = (WORD)(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + (u & 0xFF));
        hash = (WORD)(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + (u >> 8));
        len++;
    }
    // One file entry, one stream entry and a name entry per 15 characters, rounded up: 15
    // characters need 3 entries, 16 need 4.
    UINT n = 2 + (len + 14) / 15;
    FRESULT res = ff_dir_alloc(dp, n);
    if (res != FR_OK) {
        return res;
    }
    DWORD first = dp->dptr;
    for (UINT i = 0; i < n; i++) {
        if (i > 0 && (res = ff_dir_next(dp, false)) != FR_OK) {
            return res == FR_NO_FILE ? FR_INT_ERR : res;
        }
        if ((res = ff_move_window(fs, dp->sect)) != FR_OK) {
            return res;
        }
        BYTE *e = ff_dir_entry(dp);
        memset(e, 0, SZDIRE);
        if (i == 0) {
            e[0] = XDIR_FILE;
            e[1] = (BYTE)(n - 1);
            st_word(e + 4, attr);
            st_dword(e + 8, tm);
            st_dword(e + 12, tm);
            st_dword(e + 16, tm);
        } else if (i == 1) {
            e[0] = XDIR_STREAM;
            e[1] = 0x01; // allocation possible
            e[3] = (BYTE)len;
            st_word(e + 4, hash);
        } else {
            e[0] = XDIR_NAME;
            for (UINT k = 0; k < 15 && (i - 2) * 15 + k < len; k++) {
                st_word(e + 2 + 2 * k, name[(i - 2) * 15 + k]);
            }
        }
        fs->wflag = 1;
    }
    // Leaves `dp` as a lookup of the new, empty file would, since exfat_open goes on to read these
    // fields.
    dp->blk_ofs = first;
    dp->xattr = attr;
    dp->xtime = tm;
    dp->xflags = 0x01;
    dp->xsclust = 0;
    dp->xsize = dp->xvalid = 0;
    return ff_exfat_update(fs, dp->obj.sclust, dp->obj.stat, dp->obj.objsize, first, nullptr);
}

// Only the in-use bit changes (0x85 to 0x05 and back), so marking a set in use again also makes
// its stored checksum fit. Clusters are not freed here.
FRESULT ff_exfat_mark(DIR *dp, bool in_use) {
    FATFS *fs = dp->obj.fs;
    FRESULT res = ff_dir_sdi(dp, dp->blk_ofs);
    if (res == FR_OK) {
        res = ff_move_window(fs, dp->sect);
    }
    if (res != FR_OK) {
        return res;
    }
    UINT nsec = ff_dir_entry(dp)[1];
    for (UINT i = 0; i <= nsec; i++) {
        if (i > 0 && ((res = ff_dir_next(dp, false)) != FR_OK || (res = ff_move_window(fs, dp->sect)) != FR_OK)) {
            return res == FR_NO_FILE ? FR_INT_ERR : res;
        }
        BYTE *e = ff_dir_entry(dp);
        e[0] = in_use ? (BYTE)(e[0] | 0x80) : (BYTE)(e[0] & 0x7F);
        fs->wflag = 1;
    }
    return FR_OK;
}

FRESULT ff_exfat_dir_empty(FATFS *fs, DWORD scl, BYTE stat, FSIZE_t size) {
    DIR d;
    FRESULT res = set_dir(fs, &d, scl, stat, size, 0);
    bool match;
    if (res == FR_OK) {
        res = ff_exfat_read(&d, nullptr, &match);
    }
    // Finding any entry means the directory is not empty; reaching the end is the good outcome.
    return res == FR_NO_FILE ? FR_OK : res == FR_OK ? FR_DENIED : res;
}

// Reuses the live label entry if the root has one and otherwise allocates one. With `n` 0 the
// label is removed, and if none exists nothing is written. The caller must bound `n`: the
// characters start at byte 2 of a 32-byte entry.
FRESULT ff_exfat_setlabel(FATFS *fs, const WORD *name, UINT n) {
    DIR d;
    FRESULT res = set_dir(fs, &d, fs->dirbase, 0, 0, 0);
    while (res == FR_OK) {
        if ((res = ff_move_window(fs, d.sect)) != FR_OK) {
            return res;
        }
        BYTE *e = ff_dir_entry(&d);
        if (e[0] == 0) {
            res = FR_NO_FILE;
            break;
        }
        if (e[0] == XDIR_LABEL) {
            break;
        }
        res = ff_dir_next(&d, false);
    }
    if (res == FR_NO_FILE) {
        if (n == 0) {
            return FR_OK;
        }
        if ((res = ff_dir_alloc(&d, 1)) != FR_OK || (res = ff_move_window(fs, d.sect)) != FR_OK) {
            return res;
        }
    }
    if (res != FR_OK) {
        return res;
    }
    BYTE *e = ff_dir_entry(&d);
    memset(e, 0, SZDIRE);
    e[0] = n ? XDIR_LABEL : (XDIR_LABEL & 0x7F);
    e[1] = (BYTE)n;
    for (UINT i = 0; i < n; i++) {
        st_word(e + 2 + 2 * i, name[i]);
    }
    fs->wflag = 1;
    return FR_OK;
}
