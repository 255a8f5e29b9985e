// Operations that take a path or act on the whole volume: mounting,
// directories (open, read, make, change), stat, unlink, rename, utime, free
// space and the volume label. Each call is bracketed by ff_enter/ff_leave.
#include "lib/fatfs/ff_internal.h"

// Clears fs_type before the drive is initialised, so a failure leaves the volume unmounted and
// ff_enter_obj refuses objects opened earlier. Passing true to ff_recognise hands out a new id and
// resets the current directory even if the same volume is found again.
FRESULT f_mount(FATFS *fs) {
    if (fs == nullptr) {
        return FR_INVALID_OBJECT;
    }
    fs->free_delta = 0;
    fs->fs_type = 0;
    DSTATUS st = 0;
    if (ff_disk_ioctl(fs, IOCTL_INIT, &st) != RES_OK || (st & STA_NOINIT)) {
        return FR_NOT_READY;
    }
    return ff_leave(fs, ff_recognise(fs, true));
}

// The zeroed id is a value ff_recognise does not hand out, so ff_enter_obj does not accept a DIR
// until f_opendir has stored the real one.
static void dir_init(DIR *dp, FATFS *fs) {
    memset(dp, 0, sizeof(*dp));
    dp->obj.fs = fs;
}

// obj.fs doubles as the "open" mark: once dp is known to be non-null, every failure leaves it
// null, which makes f_readdir and f_closedir answer FR_INVALID_OBJECT.
FRESULT f_opendir(FATFS *fs, DIR *dp, const TCHAR *path) {
    if (dp == nullptr) {
        return FR_INVALID_OBJECT;
    }
    FRESULT res = ff_enter(fs, FF_ENTER_READ);
    if (res != FR_OK) {
        dp->obj.fs = nullptr;
        return res;
    }
    dir_init(dp, fs);
    res = ff_follow_path(dp, path);
    // A path without a final name, such as the root, has no entry whose type could be tested, so
    // it is accepted as it stands.
    if (res == FR_OK && !(dp->fn[NSFLAG] & NS_NONAME)) {
        res = ff_found_is_dir(dp) ? ff_enter_found_dir(dp) : FR_NO_PATH;
    }
    // For a directory, a missing last name is reported like a missing parent.
    if (res == FR_NO_FILE) {
        res = FR_NO_PATH;
    }
    if (res == FR_OK) {
        // Ties the object to this recognition of the volume. After a remount or a change of medium
        // fs->id differs, and ff_enter_obj turns the object away.
        dp->obj.id = fs->id;
        res = ff_dir_sdi(dp, 0);
    }
    if (res != FR_OK) {
        dp->obj.fs = nullptr;
    }
    return ff_leave(fs, res);
}

// Touches no disk and does not compare ids, so it also works after a remount. A second close
// returns FR_INVALID_OBJECT because fs is null by then.
FRESULT f_closedir(DIR *dp) {
    if (dp == nullptr || dp->obj.fs == nullptr) {
        return FR_INVALID_OBJECT;
    }
    dp->obj.fs = nullptr;
    return FR_OK;
}

// Delivers one entry per call. The end of the directory is not an error: it shows as FR_OK with an
// empty fname. A null fno rewinds to the first entry instead.
FRESULT f_readdir(DIR *dp, FILINFO *fno) {
    FRESULT res = ff_enter_obj(dp ? &dp->obj : nullptr, FF_ENTER_READ);
    if (res != FR_OK) {
        return res;
    }
    FATFS *fs = dp->obj.fs;
    if (fno == nullptr) {
        return ff_leave(fs, ff_dir_sdi(dp, 0));
    }
    fno->fname[0] = 0;
    // A sect of 0 is the end mark set further down; with it the read is skipped and the empty name
    // stands.
    if (dp->sect != 0) {
        // Only the entry index is kept between calls: the sector is found
        // again through the FAT as it is now, which another system may have
        // changed since the last call.
        res = ff_dir_sdi(dp, dp->dptr);
        bool has_lfn;
        if (res == FR_OK) {
            res = ff_dir_read(dp, false, &has_lfn);
        }
        if (res == FR_OK) {
            ff_get_fileinfo(dp, has_lfn, fno);
            // Steps past the delivered entry so that dptr is right for the next call. If this was
            // the last one, the resulting FR_NO_FILE becomes FR_OK below with fno already filled,
            // and the end shows one call later.
            res = ff_dir_next(dp, false);
        }
        if (res == FR_NO_FILE) {
            dp->sect = 0;
            res = FR_OK;
        }
    }
    return ff_leave(fs, res);
}

// Resolves a path that must name an existing entry (the root has none).
static FRESULT find_entry(FATFS *fs, DIR *d, const TCHAR *path) {
    dir_init(d, fs);
    FRESULT res = ff_follow_path(d, path);
    if (res == FR_OK && (d->fn[NSFLAG] & NS_NONAME)) {
        res = FR_INVALID_NAME;
    }
    return res;
}

// A null fno is allowed and turns the call into a plain test for existence.
FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno) {
    FRESULT res = ff_enter(fs, FF_ENTER_READ);
    if (res != FR_OK) {
        return res;
    }
    DIR d;
    res = find_entry(fs, &d, path);
    if (res == FR_OK) {
        bool has_lfn;
        res = ff_dir_reread(&d, &has_lfn);
        if (res == FR_OK && fno) {
            ff_get_fileinfo(&d, has_lfn, fno);
        }
    }
    return ff_leave(fs, res);
}

// The first cluster of the current directory, or ~0 when it does not resolve.
static DWORD cwd_cluster(FATFS *fs) {
    DIR d;
    dir_init(&d, fs);
    if (ff_follow_path(&d, "") != FR_OK) {
        // This value fails ff_cluster_valid, so it cannot be mistaken for the cluster of a usable
        // directory in f_unlink's comparison.
        return ~0u;
    }
    if (d.fn[NSFLAG] & NS_NONAME) {
        return ff_root_clust(fs);
    }
    // FAT keeps the first cluster in the entry, which is in the window after the path walk; for
    // exFAT it comes from the fields of d.
    return fs->fs_type == FS_EXFAT ? d.xsclust : ff_ld_clust(fs, ff_dir_entry(&d));
}

// Removes a file or an empty directory. All refusals (read-only, root, current directory, not
// empty) are decided before the first change to the disk.
FRESULT f_unlink(FATFS *fs, const TCHAR *path) {
    FRESULT res = ff_enter(fs, FF_ENTER_WRITE);
    if (res != FR_OK) {
        return res;
    }
    DIR d;
    res = find_entry(fs, &d, path);
    DWORD cl = 0;
    bool ex = fs->fs_type == FS_EXFAT;
    if (res == FR_OK) {
        // Attributes and cluster are taken now because cwd_cluster and the emptiness test read
        // other sectors into the window that ff_dir_entry points into.
        BYTE attr = ex ? (BYTE)d.xattr : ff_dir_entry(&d)[DIR_Attr];
        cl = ex ? d.xsclust : ff_ld_clust(fs, ff_dir_entry(&d));
        if (attr & AM_RDO) {
            res = FR_DENIED;
        } else if (attr & AM_DIR) {
            if (cl == 0 || cl == cwd_cluster(fs)) {
                res = FR_DENIED; // the root or the current directory
            } else if (!ff_cluster_valid(fs, cl)) {
                res = FR_INT_ERR;
            } else {
                res = ex ? ff_exfat_dir_empty(fs, cl, d.xflags & FF_OBJ_CONTIG, d.xsize) : ff_dir_is_empty(fs, cl);
            }
        }
    }
    if (res == FR_OK) {
        // The entry goes first: if the chain turns out damaged, clusters are
        // lost rather than an entry left pointing at freed ones.
        res = ex ? ff_exfat_mark(&d, false) : ff_dir_remove(&d);
        // An empty file has first cluster 0 and so no chain to free.
        if (res == FR_OK && cl != 0) {
            FFOBJID o{};
            // ff_exfat_free needs to know whether the clusters are contiguous, hence the small
            // object; the FAT branch works from the first cluster alone.
            o.sclust = cl;
            o.stat = d.xflags & FF_OBJ_CONTIG;
            res = !ff_cluster_valid(fs, cl) ? FR_INT_ERR : ex ? ff_exfat_free(fs, &o, cl, 0, d.xsize) : ff_remove_chain(fs, cl, 0);
        }
    }
    return ff_leave(fs, res);
}

// FR_NO_FILE from the path walk is the wanted outcome: the parent exists and the last name is
// unused. d then describes the parent and the name to register.
FRESULT f_mkdir(FATFS *fs, const TCHAR *path) {
    FRESULT res = ff_enter(fs, FF_ENTER_WRITE);
    if (res != FR_OK) {
        return res;
    }
    DIR d;
    dir_init(&d, fs);
    res = ff_follow_path(&d, path);
    if (res == FR_OK) {
        res = (d.fn[NSFLAG] & NS_NONAME) ? FR_INVALID_NAME : FR_EXIST;
    } else if (res == FR_NO_FILE && fs->fs_type == FS_EXFAT) {
        FFOBJID o{};
        DWORD dcl;
        res = ff_exfat_alloc(fs, &o, 0, &dcl);
        if (res == FR_OK) {
            o.sclust = dcl;
            // Zeroed before the entry exists, so the new directory cannot show old cluster
            // contents as entries.
            res = ff_zero_cluster(fs, dcl);
            if (res == FR_OK) {
                res = ff_exfat_register(&d, AM_DIR, ff_fattime(fs));
            }
            if (res == FR_OK) {
                ff_xupdate_t u{};
                u.mask = XU_ALLOC;
                u.sclust = dcl;
                // The directory starts with one cluster, for example 8 sectors of 512 bytes =
                // 4096. Valid length equals size because the whole cluster was zeroed, and a
                // single cluster is trivially contiguous.
                u.size = u.valid = (QWORD)fs->csize * FF_MAX_SS;
                u.contig = true;
                res = ff_exfat_update(fs, d.obj.sclust, d.obj.stat, d.obj.objsize, d.blk_ofs, &u);
            } else {
                ff_exfat_free(fs, &o, dcl, 0, (QWORD)fs->csize * FF_MAX_SS);
            }
        }
    } else if (res == FR_NO_FILE) {
        DWORD dcl;
        res = ff_create_chain(fs, 0, &dcl);
        if (res == FR_OK) {
            res = ff_zero_cluster(fs, dcl);
        }
        if (res == FR_OK) {
            // ff_zero_cluster leaves the window on the last sector of the cluster, while the dot
            // entries belong in the first.
            res = ff_move_window(fs, ff_clst2sect(fs, dcl));
        }
        if (res == FR_OK) {
            BYTE *ent = fs->win;
            // Builds "." in place: eleven spaces, one dot, and the directory's own cluster.
            // Copying it and adding a second dot gives ".." with the same times, after which just
            // the cluster has to be replaced.
            memset(ent, ' ', 11);
            ent[0] = '.';
            ent[DIR_Attr] = AM_DIR;
            ff_stamp_entry(fs, ent, true);
            ff_st_clust(fs, ent, dcl);
            memcpy(ent + SZDIRE, ent, SZDIRE);
            ent[SZDIRE + 1] = '.';
            // By FAT convention ".." holds 0 when the parent is the root, even on FAT32, where the
            // root has a real cluster number. dir_inside relies on the same rule.
            DWORD pcl = d.obj.sclust == ff_root_clust(fs) ? 0 : d.obj.sclust;
            ff_st_clust(fs, ent + SZDIRE, pcl);
            // Must be set before ff_dir_register, which works on other sectors: the flag makes
            // ff_move_window write the dot entries out first.
            fs->wflag = 1;
            res = ff_dir_register(&d);
            if (res == FR_OK) {
                res = ff_move_window(fs, d.sect);
            }
            if (res == FR_OK) {
                // The pointer is taken anew because the window now holds the parent's sector, not
                // the new cluster.
                ent = ff_dir_entry(&d);
                ent[DIR_Attr] = AM_DIR;
                ff_stamp_entry(fs, ent, true);
                ff_st_clust(fs, ent, dcl);
                fs->wflag = 1;
            } else {
                ff_remove_chain(fs, dcl, 0);
            }
        }
    }
    return ff_leave(fs, res);
}

// Whether the directory `dir` lies inside (or is) the directory `top`,
// following ".." entries upwards (bounded, so a looping tree ends).
static FRESULT dir_inside(FATFS *fs, DWORD dir, DWORD top, bool *inside) {
    *inside = false;
    DWORD root = ff_root_clust(fs);
    // Example: for a move of /a into /a/b/c the walk visits c, b and a, then stops with *inside
    // set. A tree that uses up all 1024 steps is reported as FR_INT_ERR.
    for (UINT n = 0; n < 1024; n++) {
        // Compared before the root test below, so a top that is the root itself still counts as a
        // match.
        if (dir == top) {
            *inside = true;
            return FR_OK;
        }
        // The root was reached, by its cluster or by the 0 that ".." uses for it, or the link is
        // unusable; either way top was not met.
        if (dir == root || dir == 0 || !ff_cluster_valid(fs, dir)) {
            return FR_OK;
        }
        FRESULT res = ff_move_window(fs, ff_clst2sect(fs, dir));
        if (res != FR_OK) {
            return res;
        }
        // ".." is the second entry in the first sector of a FAT subdirectory.
        const BYTE *dot2 = fs->win + SZDIRE;
        if (dot2[0] != '.' || dot2[1] != '.') {
            return FR_OK;
        }
        dir = ff_ld_clust(fs, dot2);
    }
    return FR_INT_ERR;
}

// Whether the normalised path `inner` is `outer` or lies below it.
static bool path_within(const char *inner, const char *outer) {
    // Example: "a/b" lies within "A", since the walk ends at the slash; "ab" does not, since 'b'
    // follows. If inner is the shorter one, its terminator mismatches and ends the loop, so
    // nothing is read beyond it.
    size_t i = 0;
    for (; outer[i]; i++) {
        if (ff_ascii_upper(inner[i]) != ff_ascii_upper(outer[i])) {
            return false;
        }
    }
    return inner[i] == 0 || inner[i] == '/';
}

// Renaming on exFAT: a new entry set carries the object, then the old one
// goes (for a change of spelling only, the other way round, with an undo).
// exFAT directories have no ".." entries, so a move needs no repair, and a
// directory moving into itself is recognised from the paths.
static FRESULT exfat_rename(FATFS *fs, DIR *dold, DIR *dnew, bool same, const TCHAR *path_old, const TCHAR *path_new) {
    FRESULT res;
    // The paths matter just for a directory that really moves; a file cannot contain its target,
    // and a change of spelling stays in place.
    if ((dold->xattr & AM_DIR) && !same) {
        char a[FF_MAX_CWD], b[FF_MAX_CWD];
        if ((res = ff_normalise_path(fs, path_old, a, sizeof(a))) != FR_OK ||
            (res = ff_normalise_path(fs, path_new, b, sizeof(b))) != FR_OK) {
            return res;
        }
        if (path_within(b, a)) {
            return FR_INVALID_NAME;
        }
    }
    ff_xupdate_t u{};
    // Everything the new entry set must carry over is collected before the first change to the
    // disk.
    u.mask = XU_ATTR | XU_MTIME | XU_CTIME | XU_ALLOC;
    // A renamed file gets the archive bit, a directory keeps its attributes as they are.
    u.attr = (WORD)(dold->xattr | ((dold->xattr & AM_DIR) ? 0 : AM_ARC));
    u.mtime = dold->xtime;
    u.sclust = dold->xsclust;
    u.size = dold->xsize;
    u.valid = dold->xvalid;
    u.contig = (dold->xflags & FF_OBJ_CONTIG) != 0;
    DIR t = *dold;
    // A copy of dold is moved to the first entry of the set to read the creation time at byte 8,
    // so dold keeps its own position for ff_exfat_mark.
    if ((res = ff_dir_sdi(&t, dold->blk_ofs)) != FR_OK || (res = ff_move_window(fs, t.sect)) != FR_OK) {
        return res;
    }
    u.ctime = ld_dword(ff_dir_entry(&t) + 8);
    if (same) {
        if ((res = ff_exfat_mark(dold, false)) != FR_OK) {
            return res;
        }
        if ((res = ff_exfat_register(dnew, AM_ARC, u.mtime)) != FR_OK) {
            ff_exfat_mark(dold, true);
            return res;
        }
    } else if ((res = ff_exfat_register(dnew, AM_ARC, u.mtime)) != FR_OK) {
        return res;
    }
    // AM_ARC in the registration was provisional: u now supplies the real attributes, times and
    // allocation.
    res = ff_exfat_update(fs, dnew->obj.sclust, dnew->obj.stat, dnew->obj.objsize, dnew->blk_ofs, &u);
    // The old set goes last, so an error before this point leaves the old name in place. For a
    // change of spelling it was already marked unused above.
    if (res == FR_OK && !same) {
        res = ff_exfat_mark(dold, false);
    }
    return res;
}

// Looks up both names, rules out clashes and moves into itself, registers the new entry, copies
// the old entry's data into it and then removes the old one. The clusters stay where they are; a
// directory that gets a new parent also has its ".." rewritten.
FRESULT f_rename(FATFS *fs, const TCHAR *path_old, const TCHAR *path_new) {
    FRESULT res = ff_enter(fs, FF_ENTER_WRITE);
    if (res != FR_OK) {
        return res;
    }
    DIR dold, dnew;
    res = find_entry(fs, &dold, path_old);
    if (res != FR_OK) {
        return ff_leave(fs, res);
    }
    BYTE buf[SZDIRE];
    // Following path_new will move the window, so the old entry is saved here. On exFAT the values
    // drawn from buf go unused, because that branch returns with the fields of dold.
    memcpy(buf, ff_dir_entry(&dold), SZDIRE);
    DWORD cl = ff_ld_clust(fs, buf);
    bool is_dir = (buf[DIR_Attr] & AM_DIR) != 0;
    dir_init(&dnew, fs);
    res = ff_follow_path(&dnew, path_new);
    bool same = false;
    if (res == FR_OK) {
        if (dnew.fn[NSFLAG] & NS_NONAME) {
            res = FR_INVALID_NAME;
        } else if (dnew.obj.sclust == dold.obj.sclust && dnew.dptr == dold.dptr) {
            same = true; // the same entry under another spelling
            res = FR_OK;
        } else {
            res = FR_EXIST;
        }
    } else if (res == FR_NO_FILE) {
        res = FR_OK;
    }
    if (res == FR_OK && fs->fs_type == FS_EXFAT) {
        return ff_leave(fs, exfat_rename(fs, &dold, &dnew, same, path_old, path_new));
    }
    if (res == FR_OK && is_dir && !same) {
        bool inside;
        // dnew.obj.sclust is the directory that will receive the entry. A cluster of 0 stands for
        // the root, hence the substitution.
        res = dir_inside(fs, dnew.obj.sclust, cl ? cl : ff_root_clust(fs), &inside);
        if (res == FR_OK && inside) {
            res = FR_INVALID_NAME; // a directory cannot move into itself
        }
    }
    if (res != FR_OK) {
        return ff_leave(fs, res);
    }
    if (same) {
        // Free the old entries first so the new spelling may reuse its short
        // name; their first bytes are kept to undo this if registering fails.
        BYTE firsts[21];
        // Number of entries the name occupies, first long-name entry to short entry. With blk_ofs
        // 4 and dptr 6 it is 3. The limit of 21 is 20 long-name entries of 13 characters, enough
        // for 255, plus the short one.
        DWORD n = dold.dptr - dold.blk_ofs + 1;
        if (n > TV_ARRAY_SIZE(firsts)) {
            return ff_leave(fs, FR_INT_ERR);
        }
        DIR t = dold;
        res = ff_dir_sdi(&t, dold.blk_ofs);
        for (DWORD i = 0; res == FR_OK && i < n; i++) {
            if ((res = ff_move_window(fs, t.sect)) == FR_OK) {
                firsts[i] = ff_dir_entry(&t)[0];
                // No step after the last entry: the directory may end there, and that would look
                // like an error.
                if (i + 1 < n) {
                    res = ff_dir_next(&t, false);
                }
            }
        }
        if (res == FR_OK) {
            res = ff_dir_remove(&dold);
        }
        if (res == FR_OK) {
            res = ff_dir_register(&dnew);
            if (res != FR_OK) {
                // Deleting a FAT entry overwrites its first byte, so putting those bytes back
                // revives the set. r2 is separate so that the caller still gets the error from
                // ff_dir_register.
                FRESULT r2 = ff_dir_sdi(&t, dold.blk_ofs);
                for (DWORD i = 0; r2 == FR_OK && i < n; i++) {
                    if ((r2 = ff_move_window(fs, t.sect)) == FR_OK) {
                        ff_dir_entry(&t)[0] = firsts[i];
                        fs->wflag = 1;
                        if (i + 1 < n) {
                            r2 = ff_dir_next(&t, false);
                        }
                    }
                }
                return ff_leave(fs, res);
            }
        }
    } else {
        res = ff_dir_register(&dnew);
    }
    if (res == FR_OK) {
        res = ff_move_window(fs, dnew.sect);
    }
    if (res == FR_OK) {
        BYTE *ent = ff_dir_entry(&dnew);
        // From the creation time onward the entry is the old one's, cluster and size included. The
        // name bytes before it stay as ff_dir_register wrote them.
        memcpy(ent + DIR_CrtTime10, buf + DIR_CrtTime10, SZDIRE - DIR_CrtTime10);
        ent[DIR_Attr] = (BYTE)(buf[DIR_Attr] | (is_dir ? 0 : AM_ARC));
        fs->wflag = 1;
        // Within the same parent ".." is already right, and a cluster of 0 has no ".." to change.
        if (is_dir && dnew.obj.sclust != dold.obj.sclust && cl != 0) {
            // The moved directory's ".." must name its new parent.
            if (!ff_cluster_valid(fs, cl)) {
                res = FR_INT_ERR;
            } else if ((res = ff_move_window(fs, ff_clst2sect(fs, cl))) == FR_OK) {
                BYTE *dot2 = fs->win + SZDIRE;
                if (dot2[0] == '.' && dot2[1] == '.') {
                    ff_st_clust(fs, dot2, dnew.obj.sclust == ff_root_clust(fs) ? 0 : dnew.obj.sclust);
                    fs->wflag = 1;
                }
            }
        }
    }
    // Until now both entries name the same chain. Removing the old one last means an earlier
    // failure leaves the data reachable by its old name. With same set, it was removed before
    // registering.
    if (res == FR_OK && !same) {
        res = ff_dir_sdi(&dold, dold.dptr);
        if (res == FR_OK) {
            res = ff_dir_remove(&dold);
        }
    }
    return ff_leave(fs, res);
}

// Checks the path on the disk, then stores it as normalised text. The current directory is thus a
// path and not a cluster number.
FRESULT f_chdir(FATFS *fs, const TCHAR *path) {
    FRESULT res = ff_enter(fs, FF_ENTER_READ);
    if (res != FR_OK) {
        return res;
    }
    DIR d;
    dir_init(&d, fs);
    res = ff_follow_path(&d, path);
    if (res == FR_OK && !(d.fn[NSFLAG] & NS_NONAME) && !ff_found_is_dir(&d)) {
        res = FR_NO_PATH;
    }
    if (res == FR_NO_FILE) {
        res = FR_NO_PATH;
    }
    if (res == FR_OK) {
        // Built in a local buffer so that a failure leaves the old current directory untouched.
        char tmp[FF_MAX_CWD];
        res = ff_normalise_path(fs, path, tmp, sizeof(tmp));
        if (res == FR_OK) {
            memcpy(fs->cwd, tmp, sizeof(tmp));
        }
    }
    return ff_leave(fs, res);
}

// Answers from the stored text without ff_enter, so it reads no disk and does not notice a changed
// medium.
FRESULT f_getcwd(FATFS *fs, TCHAR *buff, UINT len) {
    if (fs == nullptr || buff == nullptr) {
        return FR_INVALID_OBJECT;
    }
    UINT n = (UINT)strlen(fs->cwd);
    // Room is needed for the leading slash, which cwd lacks, and the terminator. For "a/b" n is 3
    // and len must be at least 5, giving "/a/b". If len is too small but not 0, the buffer is left
    // as an empty string.
    if (n + 2 > len) {
        if (len) {
            buff[0] = 0;
        }
        return FR_NOT_ENOUGH_CORE;
    }
    buff[0] = '/';
    memcpy(buff + 1, fs->cwd, n + 1);
    return FR_OK;
}

// Sets the modification time alone. fno is read unconditionally, so it must not be null.
FRESULT f_utime(FATFS *fs, const TCHAR *path, const FILINFO *fno) {
    FRESULT res = ff_enter(fs, FF_ENTER_WRITE);
    if (res != FR_OK) {
        return res;
    }
    DIR d;
    res = find_entry(fs, &d, path);
    if (res == FR_OK && fs->fs_type == FS_EXFAT) {
        ff_xupdate_t u{};
        u.mask = XU_MTIME;
        // An exFAT timestamp has the date in the high half and the time in the low half: fdate
        // 0x5A21 and ftime 0x6000 give 0x5A216000.
        u.mtime = ((DWORD)fno->fdate << 16) | fno->ftime;
        res = ff_exfat_update(fs, d.obj.sclust, d.obj.stat, d.obj.objsize, d.blk_ofs, &u);
    } else if (res == FR_OK) {
        // On FAT the entry is still in the window after the lookup, so it is changed in place and
        // ff_leave writes it.
        BYTE *ent = ff_dir_entry(&d);
        st_word(ent + DIR_WrtTime, fno->ftime);
        st_word(ent + DIR_WrtDate, fno->fdate);
        fs->wflag = 1;
    }
    return ff_leave(fs, res);
}

// Counts free clusters by reading the whole FAT (or the exFAT bitmap); no
// count is kept between calls, since another system may change the volume.
static FRESULT count_free(FATFS *fs, DWORD *nclst) {
    DWORD n = 0;
    FRESULT res = FR_OK;
    if (fs->fs_type == FS_FAT12) {
        // FAT12 entries can straddle two sectors, so this goes through ff_get_fat instead of
        // reading the window directly.
        for (DWORD c = 2; c < fs->n_fatent && res == FR_OK; c++) {
            DWORD v;
            if ((res = ff_get_fat(fs, c, &v)) == FR_OK && v == 0) {
                n++;
            }
        }
    } else if (fs->fs_type == FS_EXFAT) {
        // The bitmap has one bit per cluster, and bit 0 stands for cluster 2, hence the difference
        // of two.
        DWORD nbits = fs->n_fatent - 2;
        for (DWORD i = 0; i < nbits && res == FR_OK; i++) {
            // A new bitmap sector is due every FF_MAX_SS * 8 bits. With 512-byte sectors that is
            // 4096, so bit 4100 is in the second sector, byte 0, bit 4.
            if (i % (FF_MAX_SS * 8) == 0) {
                res = ff_move_window(fs, fs->bitbase + i / (FF_MAX_SS * 8));
            }
            if (res == FR_OK && !(fs->win[(i / 8) % FF_MAX_SS] & (1 << (i % 8)))) {
                n++;
            }
        }
    } else {
        // Entries of 2 or 4 bytes do not cross a sector, so they are read in place; ff_move_window
        // returns at once while the sector stays the same.
        UINT esz = fs->fs_type == FS_FAT16 ? 2 : 4;
        for (DWORD c = 2; c < fs->n_fatent && res == FR_OK; c++) {
            DWORD byte = c * esz;
            if ((res = ff_move_window(fs, fs->fatbase + byte / FF_MAX_SS)) != FR_OK) {
                break;
            }
            // The top four bits of a FAT32 entry are reserved and must not make a free cluster
            // look used.
            DWORD v = esz == 2 ? ld_word(fs->win + byte % FF_MAX_SS) : (ld_dword(fs->win + byte % FF_MAX_SS) & 0x0FFFFFFF);
            if (v == 0) {
                n++;
            }
        }
    }
    *nclst = n;
    return res;
}

// nclst may be null and is written on success only, so a partial count after a read error is not
// passed on.
FRESULT f_getfree(FATFS *fs, DWORD *nclst) {
    FRESULT res = ff_enter(fs, FF_ENTER_READ);
    if (res != FR_OK) {
        return res;
    }
    DWORD n = 0;
    res = count_free(fs, &n);
    if (res == FR_OK && nclst) {
        *nclst = n;
    }
    return ff_leave(fs, res);
}

// Offset of the volume label in a FAT boot sector, or 0 without an extended
// boot record.
static UINT bs_label_offset(const FATFS *fs, const BYTE *bs) {
    if (fs->fs_type == FS_FAT32) {
        // The signature byte is followed by the four-byte serial number and then the label: 66 + 1
        // + 4 = 71, or 38 + 1 + 4 = 43.
        return bs[66] == 0x29 ? 71 : 0;
    }
    return bs[38] == 0x29 ? 43 : 0;
}

FRESULT ff_exfat_getlabel(FATFS *fs, TCHAR *label);

// label and vsn are each optional. A volume without a label gives an empty string and FR_OK.
FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *vsn) {
    FRESULT res = ff_enter(fs, FF_ENTER_READ);
    if (res != FR_OK) {
        return res;
    }
    if (label) {
        label[0] = 0;
        if (fs->fs_type == FS_EXFAT) {
            res = ff_exfat_getlabel(fs, label);
        } else {
            DIR d;
            dir_init(&d, fs);
            d.obj.sclust = ff_root_clust(fs);
            bool dummy;
            res = ff_dir_sdi(&d, 0);
            if (res == FR_OK) {
                res = ff_dir_read(&d, true, &dummy);
            }
            if (res == FR_OK) {
                const BYTE *ent = ff_dir_entry(&d);
                WORD w[11];
                UINT n = 0;
                for (UINT i = 0; i < 11; i++) {
                    BYTE c = ent[i];
                    // A stored first byte of DDEM would mark the entry as deleted, so a name that
                    // really starts with it is kept as RDDEM and turned back here.
                    if (i == 0 && c == RDDEM) {
                        c = DDEM;
                    }
                    w[n++] = c < 0x80 ? c : ff_oem_to_unicode(c);
                }
                while (n > 0 && w[n - 1] == ' ') {
                    n--;
                }
                // The caller's buffer must hold 34 bytes: 11 characters of up to 3 UTF-8 bytes
                // each, plus the terminator.
                ff_utf16_to_utf8(w, n, label, 34);
            } else if (res == FR_NO_FILE) {
                res = FR_OK;
            }
        }
    }
    if (res == FR_OK && vsn) {
        res = ff_move_window(fs, fs->volbase);
        if (res == FR_OK) {
            *vsn = ld_dword(fs->win + (fs->fs_type == FS_EXFAT ? 100 : fs->fs_type == FS_FAT32 ? 67 : 39));
        }
    }
    return ff_leave(fs, res);
}

// Checks the whole label before changing the disk. On FAT it lives in two places, the root
// directory entry and the boot sector, and both are updated; exFAT is handed to ff_exfat_setlabel.
// An empty or all-blank label removes the existing one.
FRESULT f_setlabel(FATFS *fs, const TCHAR *label) {
    FRESULT res = ff_enter(fs, FF_ENTER_WRITE);
    if (res != FR_OK) {
        return res;
    }
    BYTE name[11];
    memset(name, ' ', 11);
    UINT n = 0;
    for (const BYTE *p = (const BYTE *)label; *p; p++) {
        BYTE c = *p;
        // Bytes from 0x7F up are refused, so labels are plain ASCII on exFAT too.
        if (c < 0x20 || c >= 0x7F || strchr("\"*+,./:;<=>?[\\]|", c)) {
            return ff_leave(fs, FR_INVALID_NAME);
        }
        // Trailing spaces count towards the 11 as well, since they are trimmed after this loop.
        if (n >= 11) {
            return ff_leave(fs, FR_INVALID_NAME);
        }
        name[n++] = (c >= 'a' && c <= 'z') ? (BYTE)(c - 0x20) : c;
    }
    while (n > 0 && name[n - 1] == ' ') {
        n--;
    }
    if (n > 0 && name[0] == ' ') {
        return ff_leave(fs, FR_INVALID_NAME);
    }
    if (fs->fs_type == FS_EXFAT) {
        WORD w[11];
        for (UINT i = 0; i < n; i++) {
            w[i] = (BYTE)label[i]; // exFAT keeps the case as given
        }
        return ff_leave(fs, ff_exfat_setlabel(fs, w, n));
    }
    // The root directory's label entry.
    DIR d;
    dir_init(&d, fs);
    d.obj.sclust = ff_root_clust(fs);
    bool dummy;
    res = ff_dir_sdi(&d, 0);
    if (res == FR_OK) {
        res = ff_dir_read(&d, true, &dummy);
    }
    if (res == FR_OK) {
        BYTE *ent = ff_dir_entry(&d);
        if (n == 0) {
            // An empty label deletes the existing entry by its first byte.
            ent[DIR_Name] = DDEM;
        } else {
            memcpy(ent, name, 11);
            ff_stamp_entry(fs, ent, false);
        }
        fs->wflag = 1;
    } else if (res == FR_NO_FILE) {
        res = FR_OK;
        if (n > 0) {
            // There was no label entry and one is wanted: take a single free slot in the root
            // directory.
            res = ff_dir_alloc(&d, 1);
            if (res == FR_OK) {
                res = ff_move_window(fs, d.sect);
            }
            if (res == FR_OK) {
                BYTE *ent = ff_dir_entry(&d);
                memset(ent, 0, SZDIRE);
                memcpy(ent, name, 11);
                ent[DIR_Attr] = AM_VOL;
                ff_stamp_entry(fs, ent, false);
                fs->wflag = 1;
            }
        }
    }
    // The boot sector's copy (and FAT32's backup boot sector).
    if (res == FR_OK) {
        res = ff_move_window(fs, fs->volbase);
    }
    if (res == FR_OK) {
        UINT off = bs_label_offset(fs, fs->win);
        if (off) {
            // Without a label the boot sector conventionally carries this filler text.
            memcpy(fs->win + off, n ? name : (const BYTE *)"NO NAME    ", 11);
            fs->wflag = 1;
            if (fs->fs_type == FS_FAT32) {
                WORD bk = ld_word(fs->win + 50);
                // The backup must lie inside the reserved area, ahead of the FATs. A value of 0
                // means there is none.
                if (bk != 0 && bk < ld_word(fs->win + 14) && bk != 0xFFFF) {
                    // The primary is written first. The same buffer then goes straight to the
                    // backup sector, while the window keeps standing for the primary.
                    res = ff_sync_window(fs);
                    if (res == FR_OK && ff_disk_write(fs, fs->win, fs->volbase + bk, 1) != RES_OK) {
                        res = FR_DISK_ERR;
                    }
                }
            }
        }
    }
    return ff_leave(fs, res);
}
