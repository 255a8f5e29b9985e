// Helpers shared by the FAT library's sources: little-endian access, the
// sector window, FAT entries and cluster chains, names and directory entries.
// Nothing here is part of the public interface (ff.h).
#pragma once

#include <string.h>

#include "lib/fatfs/ff.h"
#include "py/misc.h"

// Directory-entry layout (32 bytes).
#define DIR_Name 0
#define DIR_Attr 11
#define DIR_NTres 12
#define DIR_CrtTime10 13
#define DIR_CrtTime 14
#define DIR_CrtDate 16
#define DIR_LstAccDate 18
#define DIR_FstClusHI 20
#define DIR_WrtTime 22
#define DIR_WrtDate 24
#define DIR_FstClusLO 26
#define DIR_FileSize 28
#define LDIR_Ord 0
#define LDIR_Attr 11
#define LDIR_Type 12
#define LDIR_Chksum 13
#define SZDIRE 32
#define DDEM 0xE5     // deleted entry
#define RDDEM 0x05    // stored form of a name starting with 0xE5
#define LLEF 0x40     // last long-name entry flag
#define MAX_DIR 0x10000 // entries in one directory (2 MiB)

// Name flags in DIR::fn[11].
#define NSFLAG 11
#define NS_LOSS 0x01 // the short name lost characters: needs a numeric tail
#define NS_LFN 0x02  // a long name entry is needed
#define NS_BODY 0x08 // the body is all lower case (NT case flag)
#define NS_EXT 0x10  // the extension is all lower case (NT case flag)
#define NS_DOT 0x20  // "." or ".."
#define NS_NONAME 0x80 // the path named the directory itself (no entry)

// Cluster-number limits for the FAT types (Microsoft's FAT specification).
#define MAX_FAT12 0xFF5
#define MAX_FAT16 0xFFF5
#define MAX_FAT32 0x0FFFFFF5

// Internal FIL::flag bit.
#define FA_MODIFIED 0x40

static inline char ff_ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 0x20) : c; }

static inline WORD ld_word(const BYTE *p) { return (WORD)(p[0] | (p[1] << 8)); }
static inline DWORD ld_dword(const BYTE *p) {
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}
static inline QWORD ld_qword(const BYTE *p) { return ld_dword(p) | ((QWORD)ld_dword(p + 4) << 32); }
static inline void st_word(BYTE *p, WORD v) {
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
}
static inline void st_dword(BYTE *p, DWORD v) {
    st_word(p, (WORD)v);
    st_word(p + 2, (WORD)(v >> 16));
}
static inline void st_qword(BYTE *p, QWORD v) {
    st_dword(p, (DWORD)v);
    st_dword(p + 4, (DWORD)(v >> 32));
}

// Disk access through the volume's callbacks.
DRESULT ff_disk_read(FATFS *fs, BYTE *buff, LBA_t sector, UINT count);
DRESULT ff_disk_write(FATFS *fs, const BYTE *buff, LBA_t sector, UINT count);
DRESULT ff_disk_ioctl(FATFS *fs, BYTE cmd, void *buff);
DWORD ff_fattime(FATFS *fs);
DWORD ff_volid(FATFS *fs);

// Call bracket. ff_enter re-reads the boot sector and recognises the volume
// (so a host's reformat is noticed); ff_enter_obj checks an open object
// against the current recognition. Both forget the window. ff_leave writes the
// window and the FSINFO hint back and returns the call's result.
#define FF_ENTER_READ 0
#define FF_ENTER_WRITE 1
FRESULT ff_enter(FATFS *fs, int mode);
FRESULT ff_enter_obj(FFOBJID *obj, int mode);
FRESULT ff_leave(FATFS *fs, FRESULT res);
FRESULT ff_recognise(FATFS *fs, bool init);

// Sector window.
FRESULT ff_sync_window(FATFS *fs);
FRESULT ff_move_window(FATFS *fs, LBA_t sect);

// Cluster arithmetic and FAT entries. ff_get_fat reads the raw entry of a
// cluster in range (FR_INT_ERR otherwise); ff_next_cluster classifies it.
LBA_t ff_clst2sect(const FATFS *fs, DWORD clst);
FRESULT ff_get_fat(FATFS *fs, DWORD clst, DWORD *val);
FRESULT ff_put_fat(FATFS *fs, DWORD clst, DWORD val);
// Follows one link: *next = the next cluster, or 0 at the end of the chain.
FRESULT ff_next_cluster(FATFS *fs, DWORD clst, DWORD *next);
// Extends a chain after clst (0: starts a new one); *ncl = the new cluster.
// FR_DENIED when the volume is full.
FRESULT ff_create_chain(FATFS *fs, DWORD clst, DWORD *ncl);
// Frees the chain from clst on; pclst (if not 0) becomes the new end.
FRESULT ff_remove_chain(FATFS *fs, DWORD clst, DWORD pclst);
FRESULT ff_zero_cluster(FATFS *fs, DWORD clst);
// Follows one link of an object's clusters: contiguous exFAT objects need
// no FAT. The caller bounds the walk by the object's size.
FRESULT ff_obj_next(FATFS *fs, const FFOBJID *obj, DWORD clst, DWORD *next);
bool ff_cluster_valid(const FATFS *fs, DWORD clst);

// Names.
// Parses one path component [p, p+len) into fs->lfnbuf (UTF-16, terminated)
// and the short-name form in fn[0..10] with its flags in fn[11].
FRESULT ff_create_name(FATFS *fs, const char *p, UINT len, BYTE *fn);
BYTE ff_sum_sfn(const BYTE *dir);
WORD ff_wtoupper(WORD c);
WORD ff_oem_to_unicode(BYTE b); // code page 437
// Appends one UTF-16 name as UTF-8; false when it does not fit.
bool ff_utf16_to_utf8(const WORD *src, UINT n, char *dst, UINT cap);
// The display form of a short name (with NT case flags) into dst (13 bytes).
void ff_get_sfn(const BYTE *dir, char *dst);
// Makes the numbered variant `seq` of a short name in place.
void ff_gen_numname(BYTE *dst, const BYTE *src, const WORD *lfn, UINT seq);

// Directory access.
FRESULT ff_dir_sdi(DIR *dp, DWORD ofs);
FRESULT ff_dir_next(DIR *dp, bool stretch);
BYTE *ff_dir_entry(DIR *dp); // entry at dp in the window (window must hold dp->sect)
// Reads the next object from dp on: fills fs->lfnbuf (or an empty name) and
// leaves dp at its short entry; vol selects volume labels instead of files.
FRESULT ff_dir_read(DIR *dp, bool vol, bool *has_lfn);
FRESULT ff_dir_find(DIR *dp);
FRESULT ff_dir_register(DIR *dp);
// Finds n consecutive free entries, stretching the directory, and leaves dp at
// the first (FR_DENIED when the directory cannot grow).
FRESULT ff_dir_alloc(DIR *dp, UINT n);
// Re-reads the object dp was left at by ff_dir_find, filling the on-disk long
// name into fs->lfnbuf.
FRESULT ff_dir_reread(DIR *dp, bool *has_lfn);
DWORD ff_root_clust(const FATFS *fs);
void ff_stamp_entry(FATFS *fs, BYTE *ent, bool created);
FRESULT ff_dir_remove(DIR *dp);
DWORD ff_ld_clust(const FATFS *fs, const BYTE *dir);
void ff_st_clust(const FATFS *fs, BYTE *dir, DWORD cl);
void ff_get_fileinfo(DIR *dp, bool has_lfn, FILINFO *fno);
// Resolves a path (relative to the current directory). On success dp is at
// the final object's entry; fn[NSFLAG] has NS_NONAME when the path names the
// root. FR_NO_FILE: only the last component is missing (dp->fn then holds it
// and dp is set to its directory for ff_dir_register).
FRESULT ff_follow_path(DIR *dp, const char *path);
// Builds the normalised form of a path ("a/b", no leading '/').
FRESULT ff_normalise_path(FATFS *fs, const char *path, char *out, UINT cap);
// Checks whether the directory with first cluster `cl` is empty.
FRESULT ff_dir_is_empty(FATFS *fs, DWORD cl);

// exFAT.
FRESULT ff_exfat_recognise(FATFS *fs, const BYTE *bs, LBA_t bsect);
FRESULT ff_exfat_getlabel(FATFS *fs, TCHAR *label);
// Reads the entry set at dp on (skipping other entries). With `want` it
// compares the name with want (ignoring case) into *match; without, it stores
// the name into fs->lfnbuf. dp ends at the set's last entry, blk_ofs at its
// first; the x* fields of dp describe the object.
FRESULT ff_exfat_read(DIR *dp, const WORD *want, bool *match);
FRESULT ff_exfat_find(DIR *dp);

// exFAT changes. Clusters come from the allocation bitmap; an object stays
// contiguous (no FAT chain) while its clusters follow each other and gets a
// chain written for it when they stop doing so.
FRESULT ff_exfat_alloc(FATFS *fs, FFOBJID *obj, DWORD last, DWORD *ncl);
// Frees an object's clusters from `from` on (alloc_size: its allocated size,
// which bounds a contiguous object); prev, if not 0, becomes the last one.
FRESULT ff_exfat_free(FATFS *fs, const FFOBJID *obj, DWORD from, DWORD prev, FSIZE_t alloc_size);
#define XU_ATTR 0x01
#define XU_MTIME 0x02
#define XU_ALLOC 0x04 // first cluster, sizes and contiguity
#define XU_CTIME 0x08
struct ff_xupdate_t {
    unsigned mask;
    WORD attr;
    DWORD mtime;
    DWORD ctime;
    DWORD sclust;
    QWORD size;
    QWORD valid;
    bool contig;
};
// Changes fields of the entry set at index ofs of the directory (scl, stat,
// size) and stores the set's new checksum.
FRESULT ff_exfat_update(FATFS *fs, DWORD scl, BYTE stat, FSIZE_t dsize, DWORD ofs, const ff_xupdate_t *u);
// Writes a new entry set for the name in fs->lfnbuf into dp's directory.
FRESULT ff_exfat_register(DIR *dp, WORD attr, DWORD tm);
// Marks the entry set dp found as not in use (or, to undo that, in use).
FRESULT ff_exfat_mark(DIR *dp, bool in_use);
FRESULT ff_exfat_dir_empty(FATFS *fs, DWORD scl, BYTE stat, FSIZE_t size);
FRESULT ff_exfat_setlabel(FATFS *fs, const WORD *name, UINT n);
// Whether the object found at dp is a directory, and entering it.
bool ff_found_is_dir(DIR *dp);
FRESULT ff_enter_found_dir(DIR *dp);
