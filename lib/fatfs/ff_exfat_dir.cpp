// Reading exFAT directories: entry sets (a file entry, its stream extension
// and its name entries) are checked against their set checksum before they
// are believed; broken sets are skipped like deleted entries.
#include "lib/fatfs/ff_internal.h"

// Gathers each entry set into the DIR's x fields while summing its bytes, and accepts it only once
// the checksum and the name length agree. The same reader serves listing, where the name goes to
// fs->lfnbuf, and searching, where it is compared with a wanted name on the way. After success the
// cursor is on the last entry of the set and blk_ofs on the first, so a caller must step on before
// the next read.
#define XDIR_FILE 0x85
#define XDIR_STREAM 0xC0
#define XDIR_NAME 0xC1

// Rotates the 16-bit sum right by one, then adds the byte. Starting from 0, bytes 0x85 and 0x02
// give 0x0085, then 0x8000 + 0x42 + 2 = 0x8044.
static WORD set_sum(WORD sum, const BYTE *e, bool primary) {
    for (UINT i = 0; i < SZDIRE; i++) {
        if (primary && (i == 2 || i == 3)) {
            continue; // the checksum's own bytes
        }
        sum = (WORD)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + e[i]);
    }
    return sum;
}

// With want set, *match tells whether the returned set has that name; a differing name still
// returns FR_OK.
FRESULT ff_exfat_read(DIR *dp, const WORD *want, bool *match) {
    FATFS *fs = dp->obj.fs;
    bool reexamine = false; // the current entry ended a broken set and may start one
    for (;;) {
        FRESULT res;
        if (!reexamine && dp->sect == 0) {
            return FR_NO_FILE;
        }
        reexamine = false;
        if ((res = ff_move_window(fs, dp->sect)) != FR_OK) {
            return res;
        }
        const BYTE *e = ff_dir_entry(dp);
        if (e[0] == 0) {
            return FR_NO_FILE;
        }
        if (e[0] != XDIR_FILE) {
            if ((res = ff_dir_next(dp, false)) != FR_OK) {
                return res;
            }
            continue;
        }
        DWORD start = dp->dptr;
        UINT nsec = e[1];
        WORD stored = ld_word(e + 2);
        WORD sum = set_sum(0, e, true);
        WORD attr = ld_word(e + 4);
        DWORD mtime = ld_dword(e + 12);
        UINT namelen = 0, got = 0;
        BYTE flags = 0;
        DWORD sclust = 0;
        QWORD size = 0, valid = 0;
        // One stream entry and 1 to 17 name entries: 17 * 15 characters cover the longest name of
        // 255.
        bool ok = nsec >= 2 && nsec <= 18, m = want != nullptr;
        for (UINT i = 1; ok && i <= nsec; i++) {
            if ((res = ff_dir_next(dp, false)) != FR_OK) {
                return res == FR_NO_FILE ? FR_NO_FILE : res; // a set cut off by the end
            }
            if ((res = ff_move_window(fs, dp->sect)) != FR_OK) {
                return res;
            }
            e = ff_dir_entry(dp);
            if ((e[0] & 0xC0) != 0xC0) { // not an in-use secondary entry
                ok = false;
                // The cursor stays here, because this entry may be the file entry of the next good
                // set; stepping on would lose it.
                reexamine = true;
                break;
            }
            sum = set_sum(sum, e, false);
            if (i == 1) {
                if (e[0] != XDIR_STREAM) {
                    ok = false;
                    break;
                }
                flags = e[1];
                namelen = e[3];
                sclust = ld_dword(e + 20);
                valid = ld_qword(e + 8);
                size = ld_qword(e + 24);
            } else if (e[0] == XDIR_NAME) {
                for (UINT k = 0; k < 15 && got < namelen; k++, got++) {
                    WORD wc = ld_word(e + 2 + 2 * k);
                    if (want) {
                        // Once m is false, want is no longer read, so a longer stored name cannot
                        // run past the terminator.
                        m = m && want[got] != 0 && ff_wtoupper(wc) == ff_wtoupper(want[got]);
                    } else {
                        fs->lfnbuf[got] = wc;
                    }
                }
            }
        }
        if (ok && sum == stored && namelen > 0 && got == namelen) {
            if (want) {
                m = m && want[namelen] == 0;
            } else {
                fs->lfnbuf[namelen] = 0;
            }
            dp->blk_ofs = start;
            dp->xattr = attr;
            dp->xtime = mtime;
            dp->xflags = flags;
            dp->xsclust = sclust;
            dp->xsize = size;
            // Keeps xvalid within the file size even if the stream entry says otherwise.
            dp->xvalid = valid < size ? valid : size;
            *match = m;
            return FR_OK;
        }
        // Steps past the current entry of a rejected set; its remaining secondary entries are then
        // skipped because they are not file entries.
        if (!reexamine && (res = ff_dir_next(dp, false)) != FR_OK) {
            return res;
        }
    }
}

FRESULT ff_exfat_find(DIR *dp) {
    FATFS *fs = dp->obj.fs;
    FRESULT res = ff_dir_sdi(dp, 0);
    while (res == FR_OK) {
        bool match = false;
        // Passing fs->lfnbuf as the wanted name also keeps the reader from overwriting it, so it
        // survives for the following sets.
        if ((res = ff_exfat_read(dp, fs->lfnbuf, &match)) != FR_OK) {
            return res;
        }
        if (match) {
            return FR_OK;
        }
        res = ff_dir_next(dp, false);
    }
    return res;
}
