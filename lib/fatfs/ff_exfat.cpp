// exFAT structures: recognising an exFAT boot sector (so such a volume is
// never taken for an unformatted one), locating its allocation bitmap, and
// reading its volume label. Reading files and directories on exFAT builds on
// these in ff_exfat_dir.cpp; formatting is in ff_exfat_mkfs.cpp.
#include "lib/fatfs/ff_internal.h"

// Entry types of exFAT directory entries.
#define XDIR_BITMAP 0x81
#define XDIR_LABEL 0x83

// Walks the root directory's entries (bounded) and calls `visit` on each
// in-use primary or secondary entry until it answers true.
template <typename Visit>
static FRESULT walk_root(FATFS *fs, Visit visit) {
    DWORD cl = fs->dirbase;
    for (DWORD n = 0; n < MAX_DIR / (FF_MAX_SS / SZDIRE);) {
        LBA_t sect = ff_clst2sect(fs, cl);
        if (sect == 0) {
            return FR_INT_ERR;
        }
        for (UINT s = 0; s < fs->csize; s++, n++) {
            FRESULT res = ff_move_window(fs, sect + s);
            if (res != FR_OK) {
                return res;
            }
            for (UINT i = 0; i < FF_MAX_SS; i += SZDIRE) {
                const BYTE *e = fs->win + i;
                if (e[0] == 0) {
                    return FR_NO_FILE;
                }
                if (visit(e)) {
                    return FR_OK;
                }
            }
        }
        DWORD next;
        FRESULT res = ff_next_cluster(fs, cl, &next);
        if (res != FR_OK) {
            return res;
        }
        if (next == 0) {
            return FR_NO_FILE;
        }
        cl = next;
    }
    return FR_INT_ERR;
}

FRESULT ff_exfat_recognise(FATFS *fs, const BYTE *bs, LBA_t bsect) {
    // From here on the volume is exFAT for certain: damage is an error, not
    // "no file system".
    for (UINT i = 11; i < 64; i++) {
        if (bs[i] != 0) {
            return FR_INT_ERR;
        }
    }
    BYTE bpss = bs[108], spcs = bs[109], nfats = bs[110];
    if (bpss != 9 || spcs > 15 || (nfats != 1 && nfats != 2)) {
        return FR_INT_ERR; // other sector sizes are not supported here
    }
    QWORD vlen = ld_qword(bs + 72);
    DWORD fatoff = ld_dword(bs + 80), fatlen = ld_dword(bs + 84);
    DWORD heapoff = ld_dword(bs + 88), count = ld_dword(bs + 92), root = ld_dword(bs + 96);
    if (vlen > 0xFFFFFFFFull || (QWORD)bsect + vlen > 0xFFFFFFFFull || fatoff < 24 || fatlen == 0 ||
        count == 0 || count > 0x7FFFFFFD || (QWORD)fatlen * (FF_MAX_SS / 4) < (QWORD)count + 2 ||
        heapoff < (QWORD)fatoff + (QWORD)fatlen * nfats ||
        (QWORD)heapoff + ((QWORD)count << spcs) > vlen || root < 2 || root >= count + 2) {
        return FR_INT_ERR;
    }
    BYTE active = (nfats == 2 && (ld_word(bs + 106) & 1)) ? 1 : 0; // bs is the window: read it before walking
    fs->fs_type = FS_EXFAT;
    fs->n_fats = nfats;
    fs->csize = (WORD)(1u << spcs);
    fs->n_rootdir = 0;
    fs->n_fatent = count + 2;
    fs->fsize = fatlen;
    fs->volbase = bsect;
    fs->fatbase = bsect + fatoff + (active ? fatlen : 0);
    fs->database = bsect + heapoff;
    fs->dirbase = root;
    fs->fsi_sect = 0;
    fs->bitbase = 0;
    DWORD bitclust = 0;
    QWORD bitlen = 0;
    FRESULT res = walk_root(fs, [&](const BYTE *e) {
        if (e[0] == XDIR_BITMAP && (e[1] & 1) == active) {
            bitclust = ld_dword(e + 20);
            bitlen = ld_qword(e + 24);
            return true;
        }
        return false;
    });
    if (res == FR_NO_FILE || (res == FR_OK && (!ff_cluster_valid(fs, bitclust) || bitlen * 8 < count))) {
        res = FR_INT_ERR;
    }
    if (res != FR_OK) {
        return res;
    }
    fs->bitbase = ff_clst2sect(fs, bitclust);
    return FR_OK;
}

FRESULT ff_exfat_getlabel(FATFS *fs, TCHAR *label) {
    WORD name[11];
    UINT n = 0;
    FRESULT res = walk_root(fs, [&](const BYTE *e) {
        if (e[0] == XDIR_LABEL) {
            n = e[1] > 11 ? 11 : e[1];
            for (UINT i = 0; i < n; i++) {
                name[i] = ld_word(e + 2 + 2 * i);
            }
            return true;
        }
        return false;
    });
    if (res == FR_NO_FILE) {
        res = FR_OK;
    }
    label[0] = 0;
    if (res == FR_OK) {
        ff_utf16_to_utf8(name, n, label, 34);
    }
    return res;
}

