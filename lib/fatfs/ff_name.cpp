// Names: UTF-8 path components to UTF-16 long names and 8.3 short names
// (with the NT lower-case flags), numbered short names, the short-name
// checksum, case folding for lookups, and UTF-16 back to UTF-8.
#include "lib/fatfs/ff_internal.h"

// Code page 437, bytes 0x80-0xFF, for short names written by other systems.
static constexpr WORD cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
static_assert(TV_ARRAY_SIZE(cp437_high) == 128, "one entry per high byte");

// Upper-case mapping for case-insensitive lookups: ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic. Other scripts compare exactly.
WORD ff_wtoupper(WORD c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') ? (WORD)(c - 0x20) : c;
    }
    // The capitals sit 0x20 lower, so 0xE9 becomes 0xC9. 0xF7 is the division sign, not a letter,
    // and stays as it is.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
        return (WORD)(c - 0x20);
    }
    // The capital of this letter lies outside Latin-1, so the 0x20 offset cannot reach it.
    if (c == 0xFF) {
        return 0x178;
    }
    if (c >= 0x100 && c <= 0x17F) {
        // Pairs (upper even, lower odd), except 0x139-0x148 and 0x179-0x17E
        // where the upper letter is odd.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
            return (c & 1) ? c : (WORD)(c - 1);
        }
        // These have no partner next to them in the block; the parity rule below would turn 0x131
        // into 0x130, a different letter.
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) {
            return c;
        }
        return (c & 1) ? (WORD)(c - 1) : c;
    }
    // 0x3C2, the final sigma, is left out because 0x3A2 is not an assigned letter. It therefore
    // does not match the ordinary sigma.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) {
        return (WORD)(c - 0x20);
    }
    if (c >= 0x430 && c <= 0x44F) {
        return (WORD)(c - 0x20);
    }
    if (c >= 0x450 && c <= 0x45F) {
        return (WORD)(c - 0x50);
    }
    return c;
}

// Decodes one UTF-8 sequence; answers the code point or 0xFFFFFFFF for an
// invalid, overlong or surrogate encoding. *n receives its length.
static DWORD utf8_decode(const BYTE *p, UINT avail, UINT *n) {
    // Needs avail >= 1, since the lead byte is read unchecked. *n is written only on success, so a
    // caller must test the result before advancing by it.
    DWORD c = p[0];
    UINT len;
    DWORD min;
    if (c < 0x80) {
        *n = 1;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2, min = 0x80, c &= 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, min = 0x800, c &= 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, min = 0x10000, c &= 0x07;
    } else {
        // A continuation byte in lead position (0x80-0xBF) or a lead of 0xF8 and above.
        return 0xFFFFFFFF;
    }
    // Must come before the loop, which reads p[1] to p[len - 1].
    if (len > avail) {
        return 0xFFFFFFFF;
    }
    for (UINT i = 1; i < len; i++) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0xFFFFFFFF;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        c = (c << 6) | (p[i] & 0x3F);
    }
    // min catches overlong forms: C0 AF would yield 0x2F, a '/', but is below 0x80. Four bytes can
    // carry values up to 0x1FFFFF, hence the upper limit.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0xFFFFFFFF;
    }
    *n = len;
    return c;
}

// Writes from dst[0]; cap counts the terminator. On overflow dst becomes an empty string rather
// than a truncated name.
bool ff_utf16_to_utf8(const WORD *src, UINT n, char *dst, UINT cap) {
    UINT o = 0;
    for (UINT i = 0; i < n; i++) {
        DWORD c = src[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (src[i + 1] - 0xDC00);
            i++;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // an unpaired surrogate has no UTF-8 form
        }
        BYTE buf[4];
        UINT len;
        if (c < 0x80) {
            buf[0] = (BYTE)c, len = 1;
        } else if (c < 0x800) {
            buf[0] = (BYTE)(0xC0 | (c >> 6)), buf[1] = (BYTE)(0x80 | (c & 0x3F)), len = 2;
        } else if (c < 0x10000) {
            buf[0] = (BYTE)(0xE0 | (c >> 12)), buf[1] = (BYTE)(0x80 | ((c >> 6) & 0x3F));
            buf[2] = (BYTE)(0x80 | (c & 0x3F)), len = 3;
        } else {
            buf[0] = (BYTE)(0xF0 | (c >> 18)), buf[1] = (BYTE)(0x80 | ((c >> 12) & 0x3F));
            buf[2] = (BYTE)(0x80 | ((c >> 6) & 0x3F)), buf[3] = (BYTE)(0x80 | (c & 0x3F)), len = 4;
        }
        if (o + len + 1 > cap) {
            if (cap) {
                dst[0] = 0;
            }
            return false;
        }
        memcpy(dst + o, buf, len);
        o += len;
    }
    // Reached with cap 0 only when n is 0, as any character would have failed the check in the
    // loop.
    if (cap == 0) {
        return false;
    }
    dst[o] = 0;
    return true;
}

WORD ff_oem_to_unicode(BYTE b) { return b < 0x80 ? b : cp437_high[b - 0x80]; }

void ff_get_sfn(const BYTE *dir, char *dst) {
    WORD name[12];
    UINT n = 0;
    for (UINT i = 0; i < 11; i++) {
        BYTE c = dir[i];
        if (c == ' ') {
            continue;
        }
        // Undone before the code-page conversion, which would otherwise see 0x05 instead of the
        // real first character.
        if (i == 0 && c == RDDEM) {
            c = DDEM;
        }
        // Added only when the first extension byte is not a space, so a name without an extension
        // gets no trailing dot.
        if (i == 8) {
            name[n++] = '.';
        }
        WORD w = ff_oem_to_unicode(c);
        // The NT byte in the entry uses the same bits as the name flags, one for the body and one
        // for the extension.
        if (w >= 'A' && w <= 'Z' && (dir[DIR_NTres] & (i >= 8 ? NS_EXT : NS_BODY))) {
            w += 0x20;
        }
        name[n++] = w;
    }
    ff_utf16_to_utf8(name, n, dst, FF_SFN_BUF + 1);
}

BYTE ff_sum_sfn(const BYTE *dir) {
    BYTE sum = 0;
    for (UINT i = 0; i < 11; i++) {
        // Rotates the 8-bit sum right by one before adding, so the order of the bytes matters: a
        // sum of 0x01 becomes 0x80 plus the next byte.
        sum = (BYTE)(((sum & 1) << 7) + (sum >> 1) + dir[i]);
    }
    return sum;
}

static bool sfn_forbidden(WORD c) { return c == '+' || c == ',' || c == ';' || c == '=' || c == '[' || c == ']'; }

// Works in two passes: the first decodes and checks the component into lfnbuf, the second derives
// the short form from it. lfnbuf is overwritten even on failure, fn only once the long name is
// accepted.
FRESULT ff_create_name(FATFS *fs, const char *path, UINT len, BYTE *fn) {
    WORD *lfn = fs->lfnbuf;
    const BYTE *p = (const BYTE *)path;
    UINT di = 0;
    for (UINT i = 0; i < len;) {
        UINT n;
        DWORD c = utf8_decode(p + i, len - i, &n);
        // The c < 0x80 test keeps strchr from narrowing a larger code point: U+012F would look
        // like '/'.
        if (c == 0xFFFFFFFF || c < 0x20 || c == 0x7F || (c < 0x80 && strchr("\"*:<>?|\\/", (int)c))) {
            return FR_INVALID_NAME;
        }
        i += n;
        // Characters from 0x10000 up take two units, so both must fit before either is stored.
        if (di + (c >= 0x10000 ? 2 : 1) > FF_MAX_LFN) {
            return FR_INVALID_NAME;
        }
        if (c >= 0x10000) {
            lfn[di++] = (WORD)(0xD800 + ((c - 0x10000) >> 10));
            lfn[di++] = (WORD)(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            lfn[di++] = (WORD)c;
        }
    }
    // A component of only dots and spaces ends up empty here and is refused below.
    while (di > 0 && (lfn[di - 1] == ' ' || lfn[di - 1] == '.')) {
        di--; // trailing spaces and dots are not part of a name
    }
    lfn[di] = 0;
    if (di == 0) {
        return FR_INVALID_NAME;
    }

    memset(fn, ' ', 11);
    BYTE cf = 0;
    UINT si = 0;
    // Stops before di, because the trimming above left a last character that is neither a space
    // nor a dot.
    while (lfn[si] == ' ' || lfn[si] == '.') {
        si++;
    }
    if (si > 0) {
        cf |= NS_LOSS | NS_LFN;
    }
    // Only the last dot after the leading ones starts an extension: "a.b.txt" becomes body "AB"
    // and extension "TXT", while ".profile" has none.
    int lastdot = -1;
    for (UINT k = si; k < di; k++) {
        if (lfn[k] == '.') {
            lastdot = (int)k;
        }
    }
    UINT ni = 8, b = 0, pos = 0;
    BYTE lower = 0, upper = 0; // bit 0 body, bit 1 extension
    for (UINT k = si; k < di; k++) {
        WORD c = lfn[k];
        if ((int)k == lastdot) {
            pos = 8, ni = 11, b = 1;
            continue;
        }
        if (c == ' ' || c == '.') {
            cf |= NS_LOSS | NS_LFN;
            continue;
        }
        // A full body keeps scanning because the extension may still follow; a full extension ends
        // the work. "longfilename.text" gives "LONGFILE" and "TEX".
        if (pos >= ni) {
            cf |= NS_LOSS | NS_LFN;
            if (b == 1) {
                break;
            }
            continue;
        }
        if (c >= 0x80 || sfn_forbidden(c)) {
            c = '_';
            cf |= NS_LOSS | NS_LFN;
        } else if (c >= 'a' && c <= 'z') {
            lower |= (BYTE)(1 << b);
            c -= 0x20;
        } else if (c >= 'A' && c <= 'Z') {
            upper |= (BYTE)(1 << b);
        }
        fn[pos++] = (BYTE)c;
    }
    if (fn[0] == ' ') {
        fn[0] = '_'; // nothing of the name fits a short body
        cf |= NS_LOSS | NS_LFN;
    }
    if (fn[0] == DDEM) {
        fn[0] = RDDEM;
    }
    // "Readme" sets bit 0 in both masks and needs a long name; "readme.TXT" does not, since each
    // part has a single case.
    if ((lower & upper) != 0) {
        cf |= NS_LFN; // mixed case in one part needs the long name
    }
    if (!(cf & NS_LFN)) {
        if (lower & 1) {
            cf |= NS_BODY;
        }
        if (lower & 2) {
            cf |= NS_EXT;
        }
    }
    fn[NSFLAG] = cf;
    return FR_OK;
}

void ff_gen_numname(BYTE *dst, const BYTE *src, const WORD *lfn, UINT seq) {
    memcpy(dst, src, 11);
    DWORD num = seq;
    if (seq > 100) {
        // Past the first hundred, mix in a hash of the long name so that a
        // crowded directory does not need a scan per number.
        DWORD h = 2166136261u;
        for (UINT i = 0; lfn[i]; i++) {
            h = (h ^ lfn[i]) * 16777619u;
        }
        // Yields 100 to 900099, at most six digits, so the tail with its '~' leaves at least one
        // body character. The unsigned arithmetic is meant to wrap.
        num = 100 + (h + seq * 2654435761u) % 900000;
    }
    char tail[8];
    UINT tl = 0;
    char digits[8];
    UINT nd = 0;
    // Digits come out lowest first and are reversed into tail below. The limit of seven keeps '~'
    // plus digits within eight bytes.
    do {
        digits[nd++] = (char)('0' + num % 10);
        num /= 10;
    } while (num && nd < 7);
    tail[tl++] = '~';
    while (nd) {
        tail[tl++] = digits[--nd];
    }
    UINT body = 0;
    while (body < 8 && src[body] != ' ') {
        body++;
    }
    // The body gives way to the tail: "LONGFILE" with 12 becomes "LONGF~12", while "AB" with 1 is
    // simply "AB~1".
    if (body > 8 - tl) {
        body = 8 - tl;
    }
    // Touches only the eight body bytes; the extension stays as copied from src.
    memset(dst + body, ' ', 8 - body);
    memcpy(dst + body, tail, tl);
}
