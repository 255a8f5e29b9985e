// Formatting as exFAT: the boot region (twice, with its checksum), one FAT,
// the allocation bitmap, an up-case table made from the library's own case
// folding (so names compare and hash the same everywhere), and an empty root
// directory. Uses only the caller's 512-byte work buffer.
#include "lib/fatfs/ff_internal.h"

namespace {

struct XLayout {
    LBA_t b_vol, sz_vol;
    DWORD fatoff, fatlen, heapoff, n_clst, pau, volid;
    BYTE spcs;
    DWORD bit_bytes, bit_cl;  // bitmap size in bytes and clusters (from cluster 2)
    DWORD up_words, up_cl;    // up-case table size in 16-bit words and clusters
    DWORD up_sum;
    DWORD root;               // root directory cluster
};

FRESULT put(FATFS *fs, const BYTE *buf, LBA_t sect) {
    return ff_disk_write(fs, buf, sect, 1) == RES_OK ? FR_OK : FR_DISK_ERR;
}

DWORD sum32(DWORD sum, BYTE b) { return ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + b; }

// Walks the compressed up-case table: identity runs of three or more become
// 0xFFFF and a length; everything else is the upper-case form itself.
template <typename Emit>
void upcase_table(Emit emit) {
    DWORD c = 0;
    while (c < 0x10000) {
        DWORD run = 0;
        while (c + run < 0x10000 && ff_wtoupper((WORD)(c + run)) == c + run) {
            run++;
        }
        if (run >= 3) {
            emit(0xFFFF);
            emit((WORD)(run > 0xFFFF ? 0xFFFF : run));
            c += run > 0xFFFF ? 0xFFFF : run;
        } else {
            emit(ff_wtoupper((WORD)c));
            c++;
        }
    }
}

// Builds boot-region sector i (0-10) into buf.
void boot_sector(const XLayout &lo, UINT i, BYTE *buf) {
    memset(buf, 0, FF_MAX_SS);
    if (i == 0) {
        buf[0] = 0xEB, buf[1] = 0x76, buf[2] = 0x90;
        memcpy(buf + 3, "EXFAT   ", 8);
        st_qword(buf + 64, lo.b_vol);
        st_qword(buf + 72, lo.sz_vol);
        st_dword(buf + 80, lo.fatoff);
        st_dword(buf + 84, lo.fatlen);
        st_dword(buf + 88, lo.heapoff);
        st_dword(buf + 92, lo.n_clst);
        st_dword(buf + 96, lo.root);
        st_dword(buf + 100, lo.volid);
        st_word(buf + 104, 0x0100); // revision 1.00
        buf[108] = 9;               // 512-byte sectors
        buf[109] = lo.spcs;
        buf[110] = 1; // one FAT
        buf[111] = 0x80;
        buf[112] = 0xFF; // percent in use: not kept
        buf[120] = 0xEB, buf[121] = 0xFE; // not bootable
        st_word(buf + 510, 0xAA55);
    } else if (i <= 8) {
        st_dword(buf + 508, 0xAA550000); // extended boot sectors
    }
}

} // namespace

FRESULT ff_exfat_mkfs(FATFS *fs, BYTE *buf, LBA_t b_vol, LBA_t sz_vol, DWORD au, DWORD sz_blk) {
    XLayout lo{};
    lo.b_vol = b_vol;
    lo.sz_vol = sz_vol;
    DWORD pau = au;
    if (pau == 0) { // 4 KiB up to 256 MiB, 32 KiB up to 32 GiB, then 128 KiB
        pau = sz_vol < 0x80000 ? 8 : sz_vol < 0x4000000 ? 64 : 256;
    }
    if (pau > 32768 || (pau & (pau - 1))) {
        return FR_INVALID_PARAMETER;
    }
    lo.pau = pau;
    while ((1u << lo.spcs) < pau) {
        lo.spcs++;
    }
    DWORD align = sz_blk > pau ? sz_blk : pau;
    lo.fatoff = 32 > align ? 32 : align;
    DWORD est = sz_vol / pau;
    lo.fatlen = ((est + 2) * 4 + FF_MAX_SS - 1) / FF_MAX_SS;
    lo.heapoff = (lo.fatoff + lo.fatlen + align - 1) / align * align;
    if ((QWORD)lo.heapoff + pau * 8 > sz_vol) {
        return FR_MKFS_ABORTED;
    }
    lo.n_clst = (sz_vol - lo.heapoff) / pau;
    if (lo.n_clst > 0x7FFFFFFD || lo.n_clst < 16) {
        return FR_MKFS_ABORTED;
    }
    DWORD bcs = pau * FF_MAX_SS;
    lo.bit_bytes = (lo.n_clst + 7) / 8;
    lo.bit_cl = (lo.bit_bytes + bcs - 1) / bcs;
    upcase_table([&](WORD w) {
        lo.up_words++;
        lo.up_sum = sum32(sum32(lo.up_sum, (BYTE)w), (BYTE)(w >> 8));
    });
    lo.up_cl = (lo.up_words * 2 + bcs - 1) / bcs;
    lo.root = 2 + lo.bit_cl + lo.up_cl;
    DWORD used = lo.bit_cl + lo.up_cl + 1;
    if (used >= lo.n_clst) {
        return FR_MKFS_ABORTED;
    }
    lo.volid = ff_volid(fs);
    fs->fs_type = 0; // from here on, whatever was mounted is gone

    // The boot region and its backup, then the checksum sector of both.
    FRESULT res;
    DWORD sum = 0;
    for (UINT i = 0; i < 11; i++) {
        boot_sector(lo, i, buf);
        for (UINT k = 0; k < FF_MAX_SS; k++) {
            if (!(i == 0 && (k == 106 || k == 107 || k == 112))) { // volume flags and use are excluded
                sum = sum32(sum, buf[k]);
            }
        }
        if ((res = put(fs, buf, b_vol + i)) != FR_OK || (res = put(fs, buf, b_vol + 12 + i)) != FR_OK) {
            return res;
        }
    }
    for (UINT k = 0; k < FF_MAX_SS; k += 4) {
        st_dword(buf + k, sum);
    }
    if ((res = put(fs, buf, b_vol + 11)) != FR_OK || (res = put(fs, buf, b_vol + 23)) != FR_OK) {
        return res;
    }

    // The FAT: the two reserved entries, then a chain for each of the
    // bitmap, the up-case table and the root directory.
    for (DWORD s = 0; s < lo.fatlen; s++) {
        memset(buf, 0, FF_MAX_SS);
        for (DWORD k = 0; k < FF_MAX_SS / 4; k++) {
            DWORD c = s * (FF_MAX_SS / 4) + k, v = 0;
            if (c == 0) {
                v = 0xFFFFFFF8;
            } else if (c == 1) {
                v = 0xFFFFFFFF;
            } else if (c < 2 + used) {
                bool last = c == 1 + lo.bit_cl || c == 1 + lo.bit_cl + lo.up_cl || c == lo.root;
                v = last ? 0xFFFFFFFF : c + 1;
            }
            st_dword(buf + k * 4, v);
        }
        if ((res = put(fs, buf, b_vol + lo.fatoff + s)) != FR_OK) {
            return res;
        }
    }

    // The bitmap: the first `used` clusters are taken.
    LBA_t sect = b_vol + lo.heapoff;
    for (DWORD s = 0; s < lo.bit_cl * pau; s++) {
        memset(buf, 0, FF_MAX_SS);
        for (DWORD k = 0; k < FF_MAX_SS * 8; k++) {
            if (s * FF_MAX_SS * 8 + k < used) {
                buf[k / 8] |= (BYTE)(1u << (k % 8));
            }
        }
        if ((res = put(fs, buf, sect++)) != FR_OK) {
            return res;
        }
    }
    // The up-case table, streamed through the work buffer.
    DWORD n = 0;
    res = FR_OK;
    memset(buf, 0, FF_MAX_SS);
    upcase_table([&](WORD w) {
        st_word(buf + (n % (FF_MAX_SS / 2)) * 2, w);
        if (++n % (FF_MAX_SS / 2) == 0 && res == FR_OK) {
            res = put(fs, buf, sect++);
            memset(buf, 0, FF_MAX_SS);
        }
    });
    if (res == FR_OK && n % (FF_MAX_SS / 2) != 0) {
        res = put(fs, buf, sect++);
    }
    memset(buf, 0, FF_MAX_SS);
    for (LBA_t end = b_vol + lo.heapoff + (lo.bit_cl + lo.up_cl) * pau; res == FR_OK && sect < end;) {
        res = put(fs, buf, sect++);
    }
    // The root directory: the bitmap and up-case entries, then nothing.
    for (DWORD s = 0; res == FR_OK && s < pau; s++) {
        memset(buf, 0, FF_MAX_SS);
        if (s == 0) {
            buf[0] = 0x81;
            st_dword(buf + 20, 2);
            st_qword(buf + 24, lo.bit_bytes);
            buf[32] = 0x82;
            st_dword(buf + 36, lo.up_sum);
            st_dword(buf + 52, 2 + lo.bit_cl);
            st_qword(buf + 56, (QWORD)lo.up_words * 2);
        }
        res = put(fs, buf, sect++);
    }
    return res;
}
