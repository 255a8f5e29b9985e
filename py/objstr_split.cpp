// Splitting str and bytes: split, rsplit and splitlines produce their
// pieces (each of self's type, interned where the text already is) into a
// heap array in left-to-right order; the methods (py/objstr_methods.cpp)
// turn that into a list.
#include <string.h>

#include "py/malloc.h"
#include "py/objarray.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/unicode.h"

namespace {

// Cuts the bytes of self into pieces by moving a start pointer, an end pointer or both, and passes
// each piece to pieces_add, which makes an object of self's type. The array behind out begins with
// four slots and doubles when full, with len counting the slots in use. A separator goes through
// sep_data before any search with it. The array is not released here, so it passes to the caller
// through out.
void pieces_init(tv_str_pieces_t *out) {
    out->len = 0;
    out->alloc = 4;
    out->items = (tv_obj_t *)m_malloc(out->alloc * sizeof(tv_obj_t));
}

// The array grows before the store, so items[len] is in bounds. Growing may move the array, so
// items must be read from out again afterwards.
void pieces_add(tv_str_pieces_t *out, const tv_obj_type_t *type, const byte *data, size_t len) {
    if (out->len == out->alloc) {
        out->alloc *= 2;
        out->items = (tv_obj_t *)m_realloc(out->items, out->alloc * sizeof(tv_obj_t));
    }
    out->items[out->len++] = tv_obj_new_str_part(type, data, len);
}

// Reverses the pieces a right-to-left split produced.
void pieces_reverse(tv_str_pieces_t *out) {
    // j is one past the right-hand partner. With five pieces it swaps 0 with 4 and 1 with 3, then
    // stops at i = 2, j = 3; with none, the test fails before j - 1 could wrap.
    for (size_t i = 0, j = out->len; i + 1 < j; i++, j--) {
        tv_obj_t t = out->items[i];
        out->items[i] = out->items[j - 1];
        out->items[j - 1] = t;
    }
}

// The separator's text: of self's kind and not empty.
const byte *sep_data(tv_obj_t self, tv_obj_t sep, size_t *len) {
    bool ok = tv_obj_is_str(self) ? tv_obj_is_str(sep) : (tv_obj_is_bytes(sep) || tv_obj_is_bytearray(sep));
    if (!ok) {
        tv_raise_bad_implicit_conversion(sep);
    }
    const byte *d = tv_obj_str_get_data_no_check(sep, len);
    // The callers step past a hit by this length, so a zero length could keep them from advancing.
    if (*len == 0) {
        tv_raise_ValueError(TV_ERROR_TEXT("empty separator"));
    }
    return d;
}

} // namespace

void tv_str_split(tv_obj_t self, tv_obj_t sep, tv_int_t maxsplit, tv_str_pieces_t *out) {
    const tv_obj_type_t *type = tv_obj_get_type(self);
    size_t len;
    const byte *s = tv_obj_str_get_data_no_check(self, &len);
    const byte *top = s + len;
    pieces_init(out);
    if (sep == tv_const_none || sep == TV_OBJ_ABSENT) {
        // Runs of whitespace; leading whitespace never makes a piece, and
        // after the last allowed split the rest (trailing blanks and all)
        // is one piece.
        while (s < top && unichar_isspace(*s)) {
            s++;
        }
        // " a b  c " with maxsplit 1 gives "a", then "b  c ". Blanks after a piece are skipped
        // before the next test, so trailing ones make no empty piece. A negative maxsplit is not
        // counted down and never stops the loop.
        while (s < top) {
            if (maxsplit == 0) {
                pieces_add(out, type, s, (size_t)(top - s));
                break;
            }
            const byte *start = s;
            while (s < top && !unichar_isspace(*s)) {
                s++;
            }
            pieces_add(out, type, start, (size_t)(s - start));
            while (s < top && unichar_isspace(*s)) {
                s++;
            }
            if (maxsplit > 0) {
                maxsplit--;
            }
        }
        return;
    }
    size_t sep_len;
    const byte *sepd = sep_data(self, sep, &sep_len);
    for (;;) {
        // Using up maxsplit counts as finding no separator, so one path adds the rest: "a,b,c"
        // with maxsplit 1 gives "a" and "b,c". A separator at the end leaves a last, empty piece.
        const byte *hit = maxsplit != 0 ? find_subbytes(s, (size_t)(top - s), sepd, sep_len, 1) : nullptr;
        if (hit == nullptr) {
            pieces_add(out, type, s, (size_t)(top - s));
            return;
        }
        pieces_add(out, type, s, (size_t)(hit - s));
        s = hit + sep_len;
        if (maxsplit > 0) {
            maxsplit--;
        }
    }
}

void tv_str_rsplit(tv_obj_t self, tv_obj_t sep, tv_int_t maxsplit, tv_str_pieces_t *out) {
    if (maxsplit < 0) {
        tv_str_split(self, sep, -1, out);
        return;
    }
    if (sep == tv_const_none || sep == TV_OBJ_ABSENT) {
        tv_raise_NotImplementedError(TV_ERROR_TEXT("rsplit(None,n)"));
    }
    const tv_obj_type_t *type = tv_obj_get_type(self);
    size_t len, sep_len;
    const byte *s = tv_obj_str_get_data_no_check(self, &len);
    const byte *sepd = sep_data(self, sep, &sep_len);
    const byte *top = s + len; // end of the part not yet split
    pieces_init(out);
    for (;;) {
        // Searches from the right in what is left before top. "a,b,c" with maxsplit 1 yields "c",
        // then "a,b", and the final reversal restores text order.
        const byte *hit = maxsplit != 0 ? find_subbytes(s, (size_t)(top - s), sepd, sep_len, -1) : nullptr;
        if (hit == nullptr) {
            pieces_add(out, type, s, (size_t)(top - s));
            break;
        }
        pieces_add(out, type, hit + sep_len, (size_t)(top - hit - sep_len));
        top = hit;
        maxsplit--;
    }
    pieces_reverse(out);
}

void tv_str_splitlines(tv_obj_t self, bool keepends, tv_str_pieces_t *out) {
    const tv_obj_type_t *type = tv_obj_get_type(self);
    size_t len;
    const byte *s = tv_obj_str_get_data_no_check(self, &len);
    const byte *top = s + len;
    pieces_init(out);
    // Empty text gives no pieces, and a final line break opens no further line: "a\n" gives one
    // piece.
    while (s < top) {
        const byte *start = s;
        while (s < top && *s != '\n' && *s != '\r') {
            s++;
        }
        const byte *line_end = s;
        if (s < top) {
            // "\r\n" is one break, so both bytes are passed together; the bound is tested before
            // s[1] is read.
            s += (*s == '\r' && s + 1 < top && s[1] == '\n') ? 2 : 1;
        }
        pieces_add(out, type, start, (size_t)((keepends ? s : line_end) - start));
    }
}
