// Files: opening (with creation and truncation), reading, writing, seeking
// (including the fast-seek cluster map), truncating, syncing and closing.
// A file keeps no data buffer: partial sectors go through the volume's
// window, which is written back before every call returns.
#include "lib/fatfs/ff_internal.h"

// Moves data between callers' buffers and a file's clusters, whole sectors directly and partial
// ones through the window. The state shared by all calls is the position `fptr`, the cluster
// `clust` holding the byte before it, and `sect`, which matters only while the position is inside
// a sector. Because `clust` lags at a cluster boundary, the next cluster is looked up only when a
// transfer needs it, and truncation knows which cluster to keep. Size and first cluster change in
// the FIL first; FA_MODIFIED records that the directory entry is behind, and f_sync or f_close
// brings it up to date. Disk and consistency errors stick in `err` and make later transfers and
// seeks fail.
#define FAT_MAX_FILE 0xFFFFFFFFull

// Zeroes what a read of [pos, pos + n) copied from beyond the valid data.
static void hide_invalid(const FIL *fp, BYTE *out, FSIZE_t pos, UINT n) {
    // With 1000 valid bytes, a read of 1024 at 512 ends at 1536, so the last 536 bytes are
    // cleared. Files opened for writing carry the largest possible `valid`, which turns this off.
    if (pos + n > fp->valid) {
        FSIZE_t from = pos > fp->valid ? pos : fp->valid;
        memset(out + (from - pos), 0, (size_t)(pos + n - from));
    }
}

// Records only errors after which position and chain can't be relied on. Others, such as
// FR_DENIED, and FR_OK pass through unchanged, so a result can be wrapped without testing it
// first.
static FRESULT abort_file(FIL *fp, FRESULT res) {
    if (res == FR_DISK_ERR || res == FR_INT_ERR) {
        fp->err = (BYTE)res;
    }
    return res;
}

// Whether the entry at the file's remembered place still describes a file.
static bool entry_is_file(const BYTE *ent) {
    // Long-name pieces have the directory and volume questions answered by attribute alone, so the
    // AM_LFN combination is ruled out as a whole.
    BYTE a = ent[DIR_Attr] & 0x3F;
    return ent[0] != 0 && ent[0] != DDEM && a != AM_LFN && !(a & (AM_DIR | AM_VOL));
}

// Opening on exFAT, after the lookup gave `found` (FR_OK or FR_NO_FILE).
static FRESULT exfat_open(FATFS *fs, FIL *fp, DIR *d, FRESULT found, BYTE mode) {
    FRESULT res = found;
    bool created = false;
    DWORD tm = ff_fattime(fs);
    if (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) {
        if (res == FR_NO_FILE) {
            res = ff_exfat_register(d, AM_ARC, tm);
            created = true;
            // A new file then takes the same path to FA_MODIFIED below as a truncated one, while
            // `created` keeps it from being emptied again.
            mode |= FA_CREATE_ALWAYS;
        } else if (d->xattr & (AM_RDO | AM_DIR)) {
            res = FR_DENIED;
        } else if (mode & FA_CREATE_NEW) {
            res = FR_EXIST;
        }
        if (res == FR_OK && (mode & FA_CREATE_ALWAYS) && !created) {
            FFOBJID old{};
            // ff_exfat_free needs the old first cluster, the contiguous flag and the old size,
            // because a contiguous file has no chain to tell where it ends.
            old.sclust = d->xsclust;
            old.stat = d->xflags & FF_OBJ_CONTIG;
            if (d->xsclust != 0) {
                res = ff_cluster_valid(fs, d->xsclust) ? ff_exfat_free(fs, &old, d->xsclust, 0, d->xsize) : FR_INT_ERR;
            }
            if (res == FR_OK) {
                // Fields left at zero matter here: XU_ALLOC writes first cluster 0, size 0 and
                // valid length 0, which empties the file.
                ff_xupdate_t u{};
                u.mask = XU_ATTR | XU_MTIME | XU_CTIME | XU_ALLOC;
                u.attr = AM_ARC;
                u.mtime = u.ctime = tm;
                res = ff_exfat_update(fs, d->obj.sclust, d->obj.stat, d->obj.objsize, d->blk_ofs, &u);
            }
            // The checks and the FIL setup below read these fields, so they must describe the
            // emptied file and not the one found.
            d->xattr = AM_ARC;
            d->xsclust = 0;
            d->xflags = 0x01;
            d->xsize = d->xvalid = 0;
        }
    } else if (res == FR_OK) {
        if (d->xattr & AM_DIR) {
            res = FR_NO_FILE;
        } else if ((mode & FA_WRITE) && (d->xattr & AM_RDO)) {
            res = FR_DENIED;
        }
    }
    if (res == FR_OK && (mode & FA_WRITE) && d->xvalid < d->xsize) {
        res = FR_DENIED; // preallocated space past the valid data is not written here
    }
    if (res == FR_OK && d->xsclust != 0 && !ff_cluster_valid(fs, d->xsclust)) {
        res = FR_INT_ERR;
    }
    // Computed in FSIZE_t, since the volume's byte count may not fit 32 bits.
    if (res == FR_OK && d->xsize > (FSIZE_t)(fs->n_fatent - 2) * fs->csize * FF_MAX_SS) {
        res = FR_INT_ERR;
    }
    if (res != FR_OK) {
        return res;
    }
    memset(fp, 0, sizeof(*fp));
    fp->obj.sclust = d->xsclust;
    fp->obj.objsize = d->xsize;
    fp->obj.attr = (BYTE)d->xattr;
    fp->obj.stat = d->xflags & FF_OBJ_CONTIG;
    // Where the parent directory lies and where the set starts in it; f_sync hands these to
    // ff_exfat_update to find the entry again.
    fp->obj.c_scl = d->obj.sclust;
    fp->obj.c_stat = d->obj.stat;
    fp->obj.c_size = (DWORD)d->obj.objsize;
    fp->obj.c_ofs = d->blk_ofs;
    fp->obj.id = fs->id;
    // Writing was refused above unless the valid data reaches the full size, so a writable file
    // has nothing to hide.
    fp->valid = (mode & FA_WRITE) ? ~(FSIZE_t)0 : d->xvalid;
    fp->flag = (BYTE)((mode & (FA_READ | FA_WRITE)) | ((mode & FA_CREATE_ALWAYS) ? FA_MODIFIED : 0));
    fp->obj.fs = fs;
    return FR_OK;
}

// Opening on FAT, after the lookup gave `found` (FR_OK, FR_NO_FILE or an error).
static FRESULT fat_open(FATFS *fs, FIL *fp, DIR *d, FRESULT found, BYTE mode) {
    FRESULT res = found;
    bool created = false;
    if (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) {
        if (res == FR_NO_FILE) {
            res = ff_dir_register(d);
            created = true;
            mode |= FA_CREATE_ALWAYS;
        } else if (res == FR_OK) {
            BYTE a = ff_dir_entry(d)[DIR_Attr];
            if (a & (AM_RDO | AM_DIR)) {
                res = FR_DENIED;
            } else if (mode & FA_CREATE_NEW) {
                res = FR_EXIST;
            }
        }
        if (res == FR_OK && (mode & FA_CREATE_ALWAYS)) {
            // The emptying step runs for new entries too. The entry is cleared before its old
            // chain is freed, so the cluster number has to be picked up first.
            res = ff_move_window(fs, d->sect);
            if (res == FR_OK) {
                BYTE *ent = ff_dir_entry(d);
                DWORD cl = created ? 0 : ff_ld_clust(fs, ent);
                ff_stamp_entry(fs, ent, true);
                ent[DIR_Attr] = AM_ARC;
                ff_st_clust(fs, ent, 0);
                st_dword(ent + DIR_FileSize, 0);
                fs->wflag = 1;
                if (cl != 0) {
                    res = ff_cluster_valid(fs, cl) ? ff_remove_chain(fs, cl, 0) : FR_INT_ERR;
                }
            }
        }
    } else if (res == FR_OK) {
        BYTE a = ff_dir_entry(d)[DIR_Attr];
        if (a & AM_DIR) {
            // A plain open treats a directory as no file at all, while the creating modes above
            // answer FR_DENIED because the name is taken.
            res = FR_NO_FILE;
        } else if ((mode & FA_WRITE) && (a & AM_RDO)) {
            res = FR_DENIED;
        }
    }
    if (res == FR_OK) {
        // Freeing a chain works on other sectors through the same window, so the directory sector
        // must be brought back before the entry is read.
        res = ff_move_window(fs, d->sect);
    }
    if (res == FR_OK) {
        const BYTE *ent = ff_dir_entry(d);
        fp->dir_sect = d->sect;
        // `dptr` counts entries, 16 to a 512-byte sector: entry 35 is the fourth in its sector, at
        // byte 96.
        fp->dir_ofs = (d->dptr % (FF_MAX_SS / SZDIRE)) * SZDIRE;
        fp->obj.sclust = ff_ld_clust(fs, ent);
        fp->obj.objsize = ld_dword(ent + DIR_FileSize);
        fp->obj.attr = ent[DIR_Attr];
        fp->obj.stat = 0;
        fp->obj.id = fs->id;
        fp->flag = (BYTE)((mode & (FA_READ | FA_WRITE)) | ((mode & FA_CREATE_ALWAYS) ? FA_MODIFIED : 0));
        fp->err = 0;
        fp->fptr = 0;
        fp->clust = 0;
        fp->sect = 0;
        fp->cltbl = nullptr;
        fp->valid = ~(FSIZE_t)0;
        if (fp->obj.sclust != 0 && !ff_cluster_valid(fs, fp->obj.sclust)) {
            res = FR_INT_ERR;
        }
        if (fp->obj.objsize > (FSIZE_t)(fs->n_fatent - 2) * fs->csize * FF_MAX_SS) {
            res = FR_INT_ERR; // larger than the volume: reading it could only go round a loop
        }
    }
    return res;
}

// Looks the path up and leaves the rest to the opener for the volume type. The object counts as
// open only once `obj.fs` is set, so it is cleared first and a failed open leaves it unusable.
FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode) {
    if (fp == nullptr) {
        return FR_INVALID_OBJECT;
    }
    fp->obj.fs = nullptr;
    mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS | FA_OPEN_APPEND;
    // Any mode that may create or empty a file needs the volume writable, even without FA_WRITE.
    bool writes = (mode & (FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS)) != 0;
    FRESULT res = ff_enter(fs, writes ? FF_ENTER_WRITE : FF_ENTER_READ);
    if (res != FR_OK) {
        return res;
    }
    DIR d;
    memset(&d, 0, sizeof(d));
    d.obj.fs = fs;
    res = ff_follow_path(&d, path);
    if (res == FR_OK && (d.fn[NSFLAG] & NS_NONAME)) {
        res = FR_INVALID_NAME;
    }
    // On exFAT a lookup that failed in some other way goes to fat_open as well, which merely
    // returns the error.
    res = fs->fs_type == FS_EXFAT && (res == FR_OK || res == FR_NO_FILE) ? exfat_open(fs, fp, &d, res, mode)
                                                                         : fat_open(fs, fp, &d, res, mode);
    if (res == FR_OK) {
        fp->obj.fs = fs;
        // FA_OPEN_APPEND is compared in full because a mode can share some of its bits. f_lseek
        // enters and leaves the volume itself, so this call leaves first.
        if ((mode & FA_OPEN_APPEND) == FA_OPEN_APPEND) {
            ff_leave(fs, FR_OK);
            res = f_lseek(fp, fp->obj.objsize);
            if (res != FR_OK) {
                fp->obj.fs = nullptr;
            }
            return res;
        }
    }
    return ff_leave(fs, res);
}

// The cluster holding byte `ofs` according to the fast-seek map, 0 past it.
static DWORD clmt_clust(const FIL *fp, FSIZE_t ofs) {
    const DWORD *tbl = fp->cltbl;
    DWORD len = tbl[0];
    DWORD cl = (DWORD)(ofs / FF_MAX_SS / fp->obj.fs->csize);
    for (DWORD i = 1; i + 1 < len; i += 2) {
        DWORD n = tbl[i];
        if (n == 0) {
            return 0;
        }
        if (cl < n) {
            return tbl[i + 1] + cl;
        }
        cl -= n;
    }
    return 0;
}

// The common start of a read or a write: the count starts at 0, the file
// must be open on its volume, not aborted, and open in the needed mode.
static FRESULT begin_io(FIL *fp, UINT *count, BYTE need) {
    *count = 0;
    FRESULT res = ff_enter_obj(fp ? &fp->obj : nullptr, need == FA_WRITE ? FF_ENTER_WRITE : FF_ENTER_READ);
    if (res != FR_OK) {
        return res;
    }
    if (fp->err) {
        return (FRESULT)fp->err;
    }
    return (fp->flag & need) ? FR_OK : FR_DENIED;
}

// Each pass handles either a stretch of whole sectors inside one cluster or part of one sector.
// From position 500, reading 2000 bytes takes 12 through the window, 1536 directly and 452 through
// the window again. *br grows with each pass, so after an error it tells how much arrived.
FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br) {
    UINT dummy;
    if (br == nullptr) {
        br = &dummy;
    }
    FRESULT res = begin_io(fp, br, FA_READ);
    if (res != FR_OK) {
        return res;
    }
    FATFS *fs = fp->obj.fs;
    BYTE *out = (BYTE *)buff;
    // Reading at or past the end is not an error; it gives FR_OK and a count of 0.
    FSIZE_t remain = fp->obj.objsize > fp->fptr ? fp->obj.objsize - fp->fptr : 0;
    if (btr > remain) {
        btr = (UINT)remain;
    }
    while (btr > 0) {
        UINT in_sect = (UINT)(fp->fptr % FF_MAX_SS);
        if (in_sect == 0) {
            // The mask works only because the sectors per cluster are a power of two.
            UINT csect = (UINT)((fp->fptr / FF_MAX_SS) & (fs->csize - 1));
            if (csect == 0) {
                DWORD clst;
                // At position 0 `clust` may be left over from elsewhere in the file, so the first
                // cluster is taken afresh.
                if (fp->fptr == 0) {
                    clst = fp->obj.sclust;
                } else if (fp->cltbl) {
                    clst = clmt_clust(fp, fp->fptr);
                } else if ((res = ff_obj_next(fs, &fp->obj, fp->clust, &clst)) != FR_OK) {
                    return ff_leave(fs, abort_file(fp, res));
                }
                if (!ff_cluster_valid(fs, clst)) {
                    return ff_leave(fs, abort_file(fp, FR_INT_ERR)); // the chain ends before the size does
                }
                fp->clust = clst;
            }
            LBA_t sect = ff_clst2sect(fs, fp->clust);
            if (sect == 0) {
                return ff_leave(fs, abort_file(fp, FR_INT_ERR));
            }
            sect += csect;
            UINT cc = btr / FF_MAX_SS;
            if (cc > 0) {
                // The next cluster may lie anywhere on the disk, so one transfer stops at the
                // cluster's end.
                if (csect + cc > fs->csize) {
                    cc = fs->csize - csect;
                }
                // This bypasses the window and relies on earlier calls having written it back.
                if (ff_disk_read(fs, out, sect, cc) != RES_OK) {
                    return ff_leave(fs, abort_file(fp, FR_DISK_ERR));
                }
                UINT n = cc * FF_MAX_SS;
                hide_invalid(fp, out, fp->fptr, n);
                out += n, fp->fptr += n, *br += n, btr -= n;
                continue;
            }
            // Kept for the following passes and calls, which stay in this sector until the
            // position reaches its end.
            fp->sect = sect;
        }
        UINT n = FF_MAX_SS - in_sect;
        if (n > btr) {
            n = btr;
        }
        if ((res = ff_move_window(fs, fp->sect)) != FR_OK) {
            return ff_leave(fs, abort_file(fp, res));
        }
        memcpy(out, fs->win + in_sect, n);
        hide_invalid(fp, out, fp->fptr, n);
        out += n, fp->fptr += n, *br += n, btr -= n;
    }
    return ff_leave(fs, FR_OK);
}

// The cluster after `last` for a write at fp->fptr: the one the file already
// has there, or a new one.
static FRESULT next_or_new(FATFS *fs, FIL *fp, DWORD last, DWORD *clst) {
    if (fs->fs_type != FS_EXFAT) {
        return ff_create_chain(fs, last, clst); // answers the existing link if there is one
    }
    FSIZE_t bcs = (FSIZE_t)fs->csize * FF_MAX_SS;
    // Clusters exist up to the size rounded up to a whole cluster. With 4096-byte clusters and
    // 5000 bytes that is 8192: position 4096 follows the existing link, position 8192 needs a new
    // cluster.
    if (last != 0 && fp->fptr < (fp->obj.objsize + bcs - 1) / bcs * bcs) {
        return ff_obj_next(fs, &fp->obj, last, clst);
    }
    return ff_exfat_alloc(fs, &fp->obj, last, clst);
}

// Follows the same sector and cluster steps as f_read, but takes new clusters as needed and raises
// the size when the position passes it. A full volume gives FR_OK with *bw below `btw`, so callers
// must compare the two. The directory entry is left to f_sync.
FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw) {
    UINT dummy;
    if (bw == nullptr) {
        bw = &dummy;
    }
    FRESULT res = begin_io(fp, bw, FA_WRITE);
    if (res != FR_OK) {
        return res;
    }
    FATFS *fs = fp->obj.fs;
    // The limit is applied whatever the volume type; at the limit nothing is written and the call
    // still succeeds.
    if (fp->fptr >= FAT_MAX_FILE) {
        btw = 0;
    } else if (fp->fptr + btw > FAT_MAX_FILE) {
        btw = (UINT)(FAT_MAX_FILE - fp->fptr); // FAT sizes are 32-bit
    }
    const BYTE *in = (const BYTE *)buff;
    while (btw > 0) {
        UINT in_sect = (UINT)(fp->fptr % FF_MAX_SS);
        if (in_sect == 0) {
            UINT csect = (UINT)((fp->fptr / FF_MAX_SS) & (fs->csize - 1));
            if (csect == 0) {
                DWORD clst = 0;
                if (fp->fptr == 0) {
                    // Rewriting from the start keeps the existing first cluster; only an empty
                    // file gets a new one.
                    clst = fp->obj.sclust;
                    if (clst == 0) {
                        res = next_or_new(fs, fp, 0, &clst);
                        if (res == FR_OK) {
                            fp->obj.sclust = clst;
                            fp->flag |= FA_MODIFIED;
                        }
                    }
                } else {
                    if (fp->cltbl) {
                        clst = clmt_clust(fp, fp->fptr);
                    }
                    // Without a map, or past its end, the lookup goes on from `clust`, the cluster
                    // holding the byte before the position.
                    if (clst == 0) {
                        res = next_or_new(fs, fp, fp->clust, &clst);
                    }
                }
                if (res == FR_DENIED) {
                    break; // the volume is full: a short write
                }
                if (res != FR_OK) {
                    return ff_leave(fs, abort_file(fp, res));
                }
                fp->clust = clst;
            }
            LBA_t sect = ff_clst2sect(fs, fp->clust);
            if (sect == 0) {
                return ff_leave(fs, abort_file(fp, FR_INT_ERR));
            }
            sect += csect;
            UINT cc = btw / FF_MAX_SS;
            if (cc > 0) {
                if (csect + cc > fs->csize) {
                    cc = fs->csize - csect;
                }
                if (ff_disk_write(fs, in, sect, cc) != RES_OK) {
                    return ff_leave(fs, abort_file(fp, FR_DISK_ERR));
                }
                // The unsigned difference tests both ends at once. With sect 100 and cc 4, window
                // sector 102 gives 2 and is refreshed from 1024 bytes into `in`; sector 99 wraps
                // to a huge number and is left alone. The window then equals the disk, so its
                // pending write is dropped, as it would put old data back.
                if (fs->winsect - sect < cc) { // keep the window in step with what was written
                    memcpy(fs->win, in + (fs->winsect - sect) * FF_MAX_SS, FF_MAX_SS);
                    fs->wflag = 0;
                }
                UINT n = cc * FF_MAX_SS;
                in += n, fp->fptr += n, *bw += n, btw -= n;
                if (fp->fptr > fp->obj.objsize) {
                    fp->obj.objsize = fp->fptr;
                }
                fp->flag |= FA_MODIFIED;
                continue;
            }
            if (fp->fptr >= fp->obj.objsize) {
                // A sector wholly past the end: nothing there is worth reading.
                if ((res = ff_sync_window(fs)) != FR_OK) {
                    return ff_leave(fs, abort_file(fp, res));
                }
                // Giving the cleared window this sector's number lets ff_move_window below find it
                // in place without reading the disk. The old content had to be flushed first.
                // Bytes after the new data go out as zeros.
                memset(fs->win, 0, FF_MAX_SS);
                fs->winsect = sect;
            }
            fp->sect = sect;
        }
        UINT n = FF_MAX_SS - in_sect;
        if (n > btw) {
            n = btw;
        }
        // When the sector already holds file data, this loads it so the bytes around the written
        // part survive.
        if ((res = ff_move_window(fs, fp->sect)) != FR_OK) {
            return ff_leave(fs, abort_file(fp, res));
        }
        memcpy(fs->win + in_sect, in, n);
        fs->wflag = 1;
        in += n, fp->fptr += n, *bw += n, btw -= n;
        if (fp->fptr > fp->obj.objsize) {
            fp->obj.objsize = fp->fptr;
        }
        fp->flag |= FA_MODIFIED;
    }
    return ff_leave(fs, FR_OK);
}

// Writes size, first cluster and time from the FIL to the directory entry. An unmodified file gets
// no further than the validity check. FA_MODIFIED is dropped only after the entry was updated, so
// a failed update can be tried again.
FRESULT f_sync(FIL *fp) {
    bool modified = fp && (fp->flag & FA_MODIFIED);
    FRESULT res = ff_enter_obj(fp ? &fp->obj : nullptr, modified ? FF_ENTER_WRITE : FF_ENTER_READ);
    if (res != FR_OK || !modified) {
        return res;
    }
    FATFS *fs = fp->obj.fs;
    if (fs->fs_type == FS_EXFAT) {
        ff_xupdate_t u{};
        u.mask = XU_ATTR | XU_MTIME | XU_ALLOC;
        u.attr = (WORD)(fp->obj.attr | AM_ARC);
        u.mtime = ff_fattime(fs);
        u.sclust = fp->obj.sclust;
        // Both lengths are the same because only files whose data is valid to the end can be
        // opened for writing.
        u.size = u.valid = fp->obj.objsize;
        u.contig = (fp->obj.stat & FF_OBJ_CONTIG) != 0;
        res = ff_exfat_update(fs, fp->obj.c_scl, fp->obj.c_stat, fp->obj.c_size, fp->obj.c_ofs, &u);
        if (res == FR_OK) {
            fp->flag &= (BYTE)~FA_MODIFIED;
        }
    } else if ((res = ff_move_window(fs, fp->dir_sect)) == FR_OK) {
        BYTE *ent = fs->win + fp->dir_ofs;
        if (!entry_is_file(ent)) {
            res = FR_INT_ERR; // the entry was replaced behind our back
        } else {
            ent[DIR_Attr] |= AM_ARC;
            ff_st_clust(fs, ent, fp->obj.sclust);
            st_dword(ent + DIR_FileSize, (DWORD)fp->obj.objsize);
            ff_stamp_entry(fs, ent, false);
            fs->wflag = 1;
            fp->flag &= (BYTE)~FA_MODIFIED;
        }
    }
    res = ff_leave(fs, res);
    if (res == FR_OK) {
        // Comes after ff_leave so that the window's contents have reached the drive before it is
        // told to flush its own cache.
        ff_disk_ioctl(fs, CTRL_SYNC, nullptr);
    }
    return res;
}

FRESULT f_close(FIL *fp) {
    if (fp == nullptr || fp->obj.fs == nullptr) {
        return FR_INVALID_OBJECT;
    }
    FRESULT res = f_sync(fp);
    // After other errors, a disk error for example, the file stays open and the caller can try
    // again.
    if (res == FR_OK || res == FR_INVALID_OBJECT) {
        fp->obj.fs = nullptr; // an object of a volume that changed is closed as well
    }
    return res;
}

// Moves the position of a file without a fast-seek map to `ofs` (at most its
// size) by walking its clusters, from the current one when that lies on the way.
static FRESULT seek_chain(FIL *fp, FSIZE_t ofs) {
    FATFS *fs = fp->obj.fs;
    DWORD bcs = (DWORD)fs->csize * FF_MAX_SS;
    FSIZE_t ifptr = fp->fptr;
    fp->fptr = 0;
    if (ofs == 0) {
        return FR_OK;
    }
    DWORD clst;
    // Links lead only forward, so a target in an earlier cluster means starting again from the
    // first one.
    if (ifptr > 0 && (ofs - 1) / bcs >= (ifptr - 1) / bcs) {
        // The cast comes before the inversion so that the mask keeps the upper half of a 64-bit
        // position.
        fp->fptr = (ifptr - 1) & ~(FSIZE_t)(bcs - 1); // start from the current cluster
        ofs -= fp->fptr;
        clst = fp->clust;
    } else {
        clst = fp->obj.sclust;
    }
    if (!ff_cluster_valid(fs, clst)) {
        return abort_file(fp, FR_INT_ERR); // a size without clusters
    }
    fp->clust = clst;
    for (DWORD steps = 0; ofs > bcs; steps++) {
        // More steps than the volume has clusters can only mean a looping chain.
        if (steps > fs->n_fatent) {
            return abort_file(fp, FR_INT_ERR);
        }
        DWORD next;
        FRESULT res = ff_obj_next(fs, &fp->obj, clst, &next);
        if (res == FR_OK && next == 0) {
            res = FR_INT_ERR; // the chain ends before the size does
        }
        if (res != FR_OK) {
            return abort_file(fp, res);
        }
        clst = next;
        fp->clust = clst;
        ofs -= bcs;
        fp->fptr += bcs;
    }
    fp->fptr += ofs;
    // On a sector boundary the next read or write works out `sect` itself.
    if (ofs % FF_MAX_SS) {
        fp->sect = ff_clst2sect(fs, clst) + (LBA_t)(ofs / FF_MAX_SS);
    }
    return FR_OK;
}

// Does one of three things: builds the cluster map, seeks through an existing map, or walks the
// chain and, for a writable file, grows it to reach `ofs`. Positions beyond the end are cut to the
// size when the file can't grow. FR_OK therefore does not prove that `ofs` was reached; `fptr`
// tells.
FRESULT f_lseek(FIL *fp, FSIZE_t ofs) {
    FRESULT res = ff_enter_obj(fp ? &fp->obj : nullptr, FF_ENTER_READ);
    if (res != FR_OK) {
        return res;
    }
    FATFS *fs = fp->obj.fs;
    if (fp->err) {
        return (FRESULT)fp->err;
    }
    DWORD bcs = (DWORD)fs->csize * FF_MAX_SS;
    if (fp->cltbl) {
        // The caller points `cltbl` at its array and puts the array's length in [0] beforehand.
        if (ofs == CREATE_LINKMAP) {
            // Record the chain as runs of consecutive clusters:
            // [length][count, first]...[0]; the needed length goes into [0].
            DWORD *tbl = fp->cltbl;
            DWORD tlen = tbl[0];
            // Starts at 2 for the length and the closing 0, so an empty file gives a map of just
            // those two.
            DWORD ulen = 2;
            DWORD cl = fp->obj.sclust;
            DWORD steps = 0;
            if (fp->obj.stat & FF_OBJ_CONTIG) {
                // One run covering the file's size.
                DWORD n = (DWORD)((fp->obj.objsize + bcs - 1) / bcs);
                if (cl != 0 && n != 0) {
                    if (ulen + 2 <= tlen) {
                        tbl[1] = n;
                        tbl[2] = cl;
                    }
                    ulen += 2;
                }
                // A contiguous file has no links in the FAT, so the walk below must be skipped.
                cl = 0;
            }
            while (cl != 0) {
                DWORD first = cl, n = 0, next;
                for (;;) {
                    if (++steps > fs->n_fatent) {
                        return ff_leave(fs, abort_file(fp, FR_INT_ERR)); // the chain loops
                    }
                    n++;
                    if ((res = ff_next_cluster(fs, cl, &next)) != FR_OK) {
                        return ff_leave(fs, abort_file(fp, res));
                    }
                    // A run ends at a gap or at the end of the chain, where `next` is 0 and the
                    // outer loop stops too.
                    if (next != cl + 1) {
                        break;
                    }
                    cl = next;
                }
                cl = next;
                // Runs that no longer fit are still counted, so that [0] ends up with the full
                // length needed. Clusters 10, 11, 12, 20, 21 need 6 words.
                if (ulen + 2 <= tlen) {
                    tbl[ulen - 1] = n;
                    tbl[ulen] = first;
                }
                ulen += 2;
            }
            tbl[0] = ulen;
            if (ulen <= tlen) {
                tbl[ulen - 1] = 0;
                return ff_leave(fs, FR_OK);
            }
            // The map is incomplete and [0] now exceeds the array, so the caller must provide a
            // larger one and build again before using it.
            return ff_leave(fs, FR_NOT_ENOUGH_CORE);
        }
        if (ofs > fp->obj.objsize) {
            ofs = fp->obj.objsize; // the map cannot grow the file
        }
        fp->fptr = ofs;
        if (ofs > 0) {
            // Looks up the byte before the position, so that at the very end of the file a cluster
            // is still found and `clust` keeps its usual meaning.
            DWORD cl = clmt_clust(fp, ofs - 1);
            if (!ff_cluster_valid(fs, cl)) {
                return ff_leave(fs, abort_file(fp, FR_INT_ERR));
            }
            fp->clust = cl;
            fp->sect = ff_clst2sect(fs, cl) + (LBA_t)(((ofs - 1) / FF_MAX_SS) & (fs->csize - 1));
        }
        return ff_leave(fs, FR_OK);
    }

    bool writable = (fp->flag & FA_WRITE) != 0;
    if (ofs > fp->obj.objsize && !writable) {
        ofs = fp->obj.objsize;
    }
    if (ofs > FAT_MAX_FILE) {
        ofs = FAT_MAX_FILE;
    }
    FSIZE_t target = ofs;
    bool grow = writable && ofs > fp->obj.objsize;
    if (grow) {
        res = ff_enter_obj(&fp->obj, FF_ENTER_WRITE); // growing writes to the disk
        if (res != FR_OK) {
            return res;
        }
        // Goes to the present end first; the zeros are appended from there.
        ofs = fp->obj.objsize;
    }
    res = ff_leave(fs, seek_chain(fp, ofs));
    if (res != FR_OK || !grow) {
        return res;
    }
    // Grow by writing zeros, so the gap reads back as zeros (a full volume
    // stops the position where the space ended).
    static constexpr BYTE zeros[FF_MAX_SS] = {};
    while (fp->fptr < target) {
        // Never more than the 512 bytes of `zeros`. The first write fills up the current sector so
        // that the next ones are whole: from 1000 to 3000 it writes 24, three times 512, then 440.
        UINT n = (UINT)(target - fp->fptr < FF_MAX_SS ? target - fp->fptr : FF_MAX_SS - fp->fptr % FF_MAX_SS);
        UINT bw = 0;
        // A short write means a full volume and returns FR_OK, with the file grown as far as it
        // went.
        if ((res = f_write(fp, zeros, n, &bw)) != FR_OK || bw < n) {
            return res;
        }
    }
    return FR_OK;
}

// Cuts the file at the current position, keeping `clust`, which holds the last remaining byte, and
// freeing what follows. A position at or past the end changes nothing. The entry on disk gets the
// new size at the next f_sync.
FRESULT f_truncate(FIL *fp) {
    FRESULT res = ff_enter_obj(fp ? &fp->obj : nullptr, FF_ENTER_WRITE);
    if (res != FR_OK) {
        return res;
    }
    FATFS *fs = fp->obj.fs;
    if (fp->err) {
        return (FRESULT)fp->err;
    }
    if (!(fp->flag & FA_WRITE)) {
        return FR_DENIED;
    }
    if (fp->fptr < fp->obj.objsize && fs->fs_type == FS_EXFAT) {
        if (fp->fptr == 0) {
            if (fp->obj.sclust) {
                res = ff_exfat_free(fs, &fp->obj, fp->obj.sclust, 0, fp->obj.objsize);
            }
            fp->obj.sclust = 0;
            // With no clusters left there is no run; ff_exfat_alloc sets the flag again with the
            // next first cluster.
            fp->obj.stat &= (BYTE)~FF_OBJ_CONTIG;
        } else if (fp->obj.stat & FF_OBJ_CONTIG) {
            // Uses the size before the cut to find the end. With first cluster 10, 10000 bytes and
            // 4096-byte clusters, cutting at 5000 keeps 10 and 11 and frees 12.
            res = ff_exfat_free(fs, &fp->obj, fp->clust + 1, 0, fp->obj.objsize);
        } else {
            DWORD next;
            res = ff_next_cluster(fs, fp->clust, &next);
            if (res == FR_OK && next != 0) {
                res = ff_exfat_free(fs, &fp->obj, next, fp->clust, fp->obj.objsize);
            }
        }
        // Must follow the freeing, which still needs the old size.
        fp->obj.objsize = fp->fptr;
        fp->flag |= FA_MODIFIED;
    } else if (fp->fptr < fp->obj.objsize) {
        if (fp->fptr == 0) {
            if (fp->obj.sclust) {
                res = ff_remove_chain(fs, fp->obj.sclust, 0);
            }
            fp->obj.sclust = 0;
        } else {
            DWORD next;
            res = ff_next_cluster(fs, fp->clust, &next);
            if (res == FR_OK && next != 0) {
                // Passing `clust` as the previous cluster lets the shortened chain be closed
                // there.
                res = ff_remove_chain(fs, next, fp->clust);
            }
        }
        fp->obj.objsize = fp->fptr;
        fp->flag |= FA_MODIFIED;
    }
    return ff_leave(fs, abort_file(fp, res));
}
