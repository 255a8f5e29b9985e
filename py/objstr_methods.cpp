// The methods of str and bytes. Both types list the same function objects
// (bytes adds hex, fromhex and decode, str adds encode); each works on the
// object's bytes and returns results of the object's own type. Positions
// are code-point indices for str and byte indices for bytes; the splitting
// itself is in py/objstr_split.cpp.
#include <string.h>

#include "py/malloc.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmethodwrap.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/unicode.h"

namespace {

// bytes and bytearray are of one kind: a bytearray's record keeps its
// length and items where a string keeps its length and data.
bool is_same_kind(tv_obj_t self, tv_obj_t arg) {
    // A str goes only with a str. For any other self, bytes and bytearray may be mixed freely.
    if (tv_obj_is_str(self)) {
        return tv_obj_is_str(arg);
    }
    return tv_obj_is_bytes(arg) || tv_obj_is_bytearray(arg);
}

// The text of an argument that must be of self's kind.
const byte *arg_data(tv_obj_t self, tv_obj_t arg, size_t *len) {
    // The check must come first, since the reader below looks at the object's fields without
    // testing its type.
    if (!is_same_kind(self, arg)) {
        tv_raise_bad_implicit_conversion(arg);
    }
    return tv_obj_str_get_data_no_check(arg, len);
}

// The answer of a method that changes nothing: self for the immutable
// types, a copy for a bytearray, whose result must not alias it.
tv_obj_t unchanged(tv_obj_t self) {
    // Handing back a bytearray itself would let later changes to the result show up in the
    // original, hence the copy below.
    if (!tv_obj_is_bytearray(self)) {
        return self;
    }
    size_t len;
    const byte *data = tv_obj_str_get_data_no_check(self, &len);
    return tv_obj_new_bytearray(len, data);
}

// The range [*start, *end) of self's text given by the optional start and
// end arguments at args[first] and args[first + 1] (None means absent).
void get_range(tv_obj_t self, size_t n_args, const tv_obj_t *args, size_t first, const byte **start,
               const byte **end) {
    const tv_obj_type_t *type = tv_obj_get_type(self);
    size_t len;
    const byte *data = tv_obj_str_get_data_no_check(self, &len);
    *start = data;
    *end = data + len;
    // The two positions are clamped to the text but resolved independently, so *end can lie before
    // *start. Callers must compare them before subtracting.
    if (n_args > first && args[first] != tv_const_none) {
        *start = str_index_to_ptr(type, data, len, args[first], true);
    }
    if (n_args > first + 1 && args[first + 1] != tv_const_none) {
        *end = str_index_to_ptr(type, data, len, args[first + 1], true);
    }
}

// A position in self's text as the index Python sees.
tv_obj_t index_of(tv_obj_t self, const byte *p) {
    size_t len;
    const byte *data = tv_obj_str_get_data_no_check(self, &len);
    // In "héllo" the first 'l' is at byte 3 but at code point 2, and 2 is what a str reports. The
    // count runs from the start of the whole text, not from a start argument.
    size_t i = tv_obj_is_str(self) ? utf8_ptr_to_index(data, p) : (size_t)(p - data);
    return tv_obj_new_small_int((tv_int_t)i);
}

// The common body of find, rfind, index and rindex. The direction picks the first or the last
// occurrence, and is_index picks the answer when there is none: ValueError if set, otherwise -1.
tv_obj_t find_helper(size_t n_args, const tv_obj_t *args, int direction, bool is_index) {
    tv_obj_t self = args[0];
    size_t sub_len;
    const byte *sub = arg_data(self, args[1], &sub_len);
    const byte *start, *end;
    get_range(self, n_args, args, 2, &start, &end);
    // A crossed range counts as "not found" even for an empty needle: "abc".find("", 3, 1) is -1.
    // Testing first also keeps the length subtraction from wrapping.
    const byte *p = end >= start ? find_subbytes(start, (size_t)(end - start), sub, sub_len, direction) : nullptr;
    if (p == nullptr) {
        if (is_index) {
            tv_raise_ValueError(TV_ERROR_TEXT("substring not found"));
        }
        return tv_obj_new_small_int(-1);
    }
    return index_of(self, p);
}

tv_obj_t str_find(size_t n_args, const tv_obj_t *args) {
    return find_helper(n_args, args, 1, false);
}
tv_obj_t str_rfind(size_t n_args, const tv_obj_t *args) {
    return find_helper(n_args, args, -1, false);
}
tv_obj_t str_index(size_t n_args, const tv_obj_t *args) {
    return find_helper(n_args, args, 1, true);
}
tv_obj_t str_rindex(size_t n_args, const tv_obj_t *args) {
    return find_helper(n_args, args, -1, true);
}

// Non-overlapping occurrences; the empty needle occurs between every two
// characters and at both ends.
tv_obj_t str_count(size_t n_args, const tv_obj_t *args) {
    tv_obj_t self = args[0];
    size_t sub_len;
    const byte *sub = arg_data(self, args[1], &sub_len);
    const byte *start, *end;
    get_range(self, n_args, args, 2, &start, &end);
    if (end < start) {
        return tv_obj_new_small_int(0);
    }
    size_t n = 0;
    // Handled apart because the loop below would not advance on a match of length 0. "héy" has 3
    // code points, so the answer is 4.
    if (sub_len == 0) {
        size_t chars = tv_obj_is_str(self) ? utf8_charlen(start, (size_t)(end - start)) : (size_t)(end - start);
        return tv_obj_new_small_int((tv_int_t)(chars + 1));
    }
    // After a hit the search resumes behind it, so "aaaa" holds "aa" twice, not three times.
    // Stepping by single bytes cannot split a character in a str, because a UTF-8 lead byte never
    // equals a continuation byte.
    for (const byte *p = start; p + sub_len <= end;) {
        if (memcmp(p, sub, sub_len) == 0) {
            n++;
            p += sub_len;
        } else {
            p++;
        }
    }
    return tv_obj_new_small_int((tv_int_t)n);
}

// prefix may be a tuple of candidates; any match answers True.
tv_obj_t starts_ends_with(size_t n_args, const tv_obj_t *args, bool at_end) {
    // Shared by startswith and endswith, which differ only in the end of the range that is
    // compared. An empty tuple of candidates gives False.
    tv_obj_t self = args[0];
    const byte *start, *end;
    get_range(self, n_args, args, 2, &start, &end);
    size_t n_candidates = 1;
    const tv_obj_t *candidates = &args[1];
    if (tv_obj_is_exact_type(args[1], &tv_type_tuple)) {
        tv_obj_t *items;
        tv_obj_tuple_get(args[1], &n_candidates, &items);
        candidates = items;
    }
    for (size_t i = 0; i < n_candidates; i++) {
        size_t plen;
        // Candidates are checked for their kind one at a time, so one that follows a match is not
        // looked at: "ab".startswith(("a", 1)) is True.
        const byte *prefix = arg_data(self, candidates[i], &plen);
        // The order of the tests matters: the range must not be crossed and must hold plen bytes
        // before end - plen is a valid address.
        if (end >= start && (size_t)(end - start) >= plen &&
            memcmp(at_end ? end - plen : start, prefix, plen) == 0) {
            return tv_const_true;
        }
    }
    return tv_const_false;
}

tv_obj_t str_startswith(size_t n_args, const tv_obj_t *args) {
    return starts_ends_with(n_args, args, false);
}
tv_obj_t str_endswith(size_t n_args, const tv_obj_t *args) {
    return starts_ends_with(n_args, args, true);
}

// True when the character (or byte) [c, c + clen) is one of `chars`. For
// str the comparison is by whole code points, so that stripping never cuts
// a multi-byte character apart.
bool in_chars(const byte *c, size_t clen, const byte *chars, size_t chars_len, bool is_str) {
    // For bytes a character is a single byte, so clen plays no part here.
    if (!is_str) {
        return memchr(chars, *c, chars_len) != nullptr;
    }
    const byte *end = chars + chars_len;
    for (const byte *p = chars; p < end;) {
        const byte *next = utf8_next_char(p, end);
        // Lengths are compared first, so a character matches only a whole character of the set,
        // not a piece of a longer one.
        if ((size_t)(next - p) == clen && memcmp(p, c, clen) == 0) {
            return true;
        }
        p = next;
    }
    return false;
}

// Bit values: STRIP_BOTH is the two others combined, so strip_helper can test each side with '&'.
enum strip_kind_t { STRIP_LEFT = 1, STRIP_RIGHT = 2, STRIP_BOTH = 3 };

// Moves two pointers inwards over the original bytes and creates an object only at the end, when
// something was removed.
tv_obj_t strip_helper(size_t n_args, const tv_obj_t *args, int kind) {
    tv_obj_t self = args[0];
    const tv_obj_type_t *type = tv_obj_get_type(self);
    bool is_str = type == &tv_type_str;
    const byte *chars = (const byte *)" \t\n\r\v\f";
    size_t chars_len = 6;
    // None asks for the default set of six ASCII whitespace characters, just like a missing
    // argument.
    if (n_args > 1 && args[1] != tv_const_none) {
        chars = arg_data(self, args[1], &chars_len);
    }
    size_t len;
    const byte *data = tv_obj_str_get_data_no_check(self, &len);
    const byte *start = data;
    const byte *end = data + len;
    if (kind & STRIP_LEFT) {
        while (start < end) {
            const byte *next = is_str ? utf8_next_char(start, end) : start + 1;
            if (!in_chars(start, (size_t)(next - start), chars, chars_len, is_str)) {
                break;
            }
            start = next;
        }
    }
    if (kind & STRIP_RIGHT) {
        // Works from the start already moved by the left strip, so a text made only of stripped
        // characters ends with start == end and gives the empty value.
        while (end > start) {
            const byte *prev = end - 1;
            // In "aé" the last byte is a continuation byte, so prev steps back once to the lead
            // byte and the two bytes are tested together. The prev > start test keeps the walk
            // inside what is left.
            while (is_str && prev > start && utf8_is_continuation(*prev)) {
                prev--; // back to the lead byte of the last character
            }
            if (!in_chars(prev, (size_t)(end - prev), chars, chars_len, is_str)) {
                break;
            }
            end = prev;
        }
    }
    // Nothing was removed, so no new string is built.
    if (start == data && end == data + len) {
        return unchanged(self);
    }
    return tv_obj_new_str_part(type, start, (size_t)(end - start));
}

tv_obj_t str_strip(size_t n_args, const tv_obj_t *args) {
    return strip_helper(n_args, args, STRIP_BOTH);
}
tv_obj_t str_lstrip(size_t n_args, const tv_obj_t *args) {
    return strip_helper(n_args, args, STRIP_LEFT);
}
tv_obj_t str_rstrip(size_t n_args, const tv_obj_t *args) {
    return strip_helper(n_args, args, STRIP_RIGHT);
}

// The joined items must all be of self's kind. A list or tuple is used in
// place; any other iterable is first collected into a heap array.
tv_obj_t str_join(tv_obj_t self, tv_obj_t iterable) {
    const tv_obj_type_t *type = tv_obj_get_type(self);
    size_t sep_len;
    const byte *sep = tv_obj_str_get_data_no_check(self, &sep_len);
    size_t n;
    tv_obj_t *items;
    // Exact types only: a subclass of tuple or list goes through its iterator in the branch below,
    // like any other iterable.
    if (tv_obj_is_exact_type(iterable, &tv_type_tuple)) {
        tv_obj_tuple_get(iterable, &n, &items);
    } else if (tv_obj_is_exact_type(iterable, &tv_type_list)) {
        tv_obj_list_get(iterable, &n, &items);
    } else {
        size_t alloc = 8;
        n = 0;
        items = (tv_obj_t *)m_malloc(alloc * sizeof(tv_obj_t));
        tv_obj_iter_buf_t iter_buf;
        tv_obj_t iter = tv_getiter(iterable, &iter_buf);
        tv_obj_t item;
        while ((item = tv_iternext(iter)) != TV_OBJ_ABSENT) {
            // The array doubles when full: 8, 16, 32 and so on.
            if (n == alloc) {
                alloc *= 2;
                items = (tv_obj_t *)m_realloc(items, alloc * sizeof(tv_obj_t));
            }
            items[n++] = item;
        }
    }
    // The first pass checks the items' kinds and adds up the size, with a separator before every
    // item but the first: ",".join(["a", "b", "c"]) needs 3 + 2 = 5 bytes. The second pass relies
    // on both results and copies without further checks.
    size_t total = 0;
    for (size_t i = 0; i < n; i++) {
        if (!is_same_kind(self, items[i])) {
            tv_raise_TypeError(TV_ERROR_TEXT("join expects a list of str/bytes objects consistent with self object"));
        }
        size_t len;
        tv_obj_str_get_data_no_check(items[i], &len);
        total += len + (i > 0 ? sep_len : 0);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    char *out = vstr.buf;
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            memcpy(out, sep, sep_len);
            out += sep_len;
        }
        size_t len;
        const byte *d = tv_obj_str_get_data_no_check(items[i], &len);
        memcpy(out, d, len);
        out += len;
    }
    // The result has the separator's type, so a bytes separator joining bytearrays gives bytes. No
    // items at all leave a total of 0 and an empty result.
    return tv_obj_new_str_type_from_vstr(type, &vstr);
}

// Measures first, then fills one exact-size buffer. An empty `old` inserts
// `new` before every character (code point for str, byte for bytes) and at
// the end, so a str stays valid UTF-8.
tv_obj_t str_replace(size_t n_args, const tv_obj_t *args) {
    tv_obj_t self = args[0];
    const tv_obj_type_t *type = tv_obj_get_type(self);
    bool is_str = type == &tv_type_str;
    size_t old_len, new_len, len;
    const byte *old = arg_data(self, args[1], &old_len);
    const byte *repl = arg_data(self, args[2], &new_len);
    const byte *data = tv_obj_str_get_data_no_check(self, &len);
    const byte *end = data + len;
    tv_int_t max_count = -1;
    if (n_args > 3) {
        max_count = tv_obj_get_int(args[3]);
    }
    // A count of 0 forbids any replacement, so the walk is skipped.
    if (max_count == 0) {
        return unchanged(self);
    }
    // A missing or negative count means no limit, written as the largest size_t so that the loops
    // need only the one test n < limit.
    size_t limit = max_count < 0 ? SIZE_MAX : (size_t)max_count;

    // Pass 1 counts, pass 2 writes: the same walk both times.
    size_t n = 0;
    vstr_t vstr;
    char *out = nullptr;
    for (int pass = 0; pass < 2; pass++) {
        n = 0;
        const byte *p = data;
        // Writes only in the second pass: out is null until the buffer has been allocated. Both
        // passes must take the same steps, or the bytes written would not match the size measured.
        auto emit = [&](const byte *src, size_t k) {
            if (out != nullptr) {
                memcpy(out, src, k);
                out += k;
            }
        };
        if (old_len == 0) {
            // "ab".replace("", "-") emits '-', 'a', '-', 'b', '-', giving "-a-b-" with n = 3. The
            // end test sits between the insertion and the copy so that the last insertion still
            // happens. With a limit of 1 the result is "-ab".
            for (;;) {
                if (n < limit) {
                    emit(repl, new_len);
                    n++;
                }
                if (p >= end) {
                    break;
                }
                const byte *next = is_str ? utf8_next_char(p, end) : p + 1;
                emit(p, (size_t)(next - p));
                p = next;
            }
        } else {
            while (p < end) {
                // Once the limit is reached the search is skipped and treated as a miss, so the
                // remaining text is copied in one piece.
                const byte *hit = n < limit ? find_subbytes(p, (size_t)(end - p), old, old_len, 1) : nullptr;
                if (hit == nullptr) {
                    emit(p, (size_t)(end - p));
                    break;
                }
                emit(p, (size_t)(hit - p));
                emit(repl, new_len);
                n++;
                p = hit + old_len;
            }
        }
        if (pass == 0) {
            // Without a hit the measured text equals the original, so the method leaves before any
            // buffer exists.
            if (n == 0) {
                return unchanged(self);
            }
            // len - n * old_len + n * new_len, checked for overflow.
            size_t grow, total;
            // The matches do not overlap, so n * old_len is at most len and the subtraction cannot
            // wrap. Replacing "X" by "yy" in "aXbX" gives 4 - 2 + 4 = 6 bytes.
            if (__builtin_mul_overflow(n, new_len, &grow) || __builtin_add_overflow(len - n * old_len, grow, &total)) {
                tv_raise_msg(&tv_type_OverflowError, TV_ERROR_TEXT("replace string is too long"));
            }
            vstr_init_len(&vstr, total);
            out = vstr.buf;
        }
    }
    return tv_obj_new_str_type_from_vstr(type, &vstr);
}

// Builds the three-item tuple for partition (direction 1, first separator) and rpartition
// (direction -1, last separator). "a=b=c" split at "=" gives ("a", "=", "b=c") or ("a=b", "=",
// "c").
tv_obj_t partition_helper(tv_obj_t self, tv_obj_t sep_in, int direction) {
    const tv_obj_type_t *type = tv_obj_get_type(self);
    size_t sep_len, len;
    const byte *sep = arg_data(self, sep_in, &sep_len);
    // An empty separator would be found at once by the search and split nothing, so it is refused
    // here.
    if (sep_len == 0) {
        tv_raise_ValueError(TV_ERROR_TEXT("empty separator"));
    }
    const byte *data = tv_obj_str_get_data_no_check(self, &len);
    tv_obj_t parts[3] = {tv_obj_str_empty(type), tv_obj_str_empty(type), tv_obj_str_empty(type)};
    const byte *hit = find_subbytes(data, len, sep, sep_len, direction);
    if (hit == nullptr) {
        // Without a separator the whole text goes first for partition and last for rpartition, and
        // the other two items stay empty.
        parts[direction > 0 ? 0 : 2] = unchanged(self);
    } else {
        parts[0] = tv_obj_new_str_part(type, data, (size_t)(hit - data));
        parts[1] = sep_in;
        parts[2] = tv_obj_new_str_part(type, hit + sep_len, (size_t)(data + len - hit - sep_len));
    }
    return tv_obj_new_tuple(3, parts);
}

tv_obj_t str_partition(tv_obj_t self, tv_obj_t sep) {
    return partition_helper(self, sep, 1);
}
tv_obj_t str_rpartition(tv_obj_t self, tv_obj_t sep) {
    return partition_helper(self, sep, -1);
}

// Blanks on both sides up to width characters; an odd blank goes right.
tv_obj_t str_center(tv_obj_t self, tv_obj_t width_in) {
    const tv_obj_type_t *type = tv_obj_get_type(self);
    size_t len;
    const byte *data = tv_obj_str_get_data_no_check(self, &len);
    tv_int_t width = tv_obj_get_int(width_in);
    // The width is compared in characters, while the buffer below is sized in bytes.
    size_t chars = type == &tv_type_str ? utf8_charlen(data, len) : len;
    // The sign is tested before the cast, as a negative width would turn into a huge size_t.
    if (width <= 0 || (size_t)width <= chars) {
        return unchanged(self);
    }
    // A blank is one byte, so pad counts both characters and bytes. For "é" and width 4, pad is 3
    // with 1 blank on the left and 2 on the right, and the buffer takes 2 + 3 = 5 bytes.
    size_t pad = (size_t)width - chars;
    size_t left = pad / 2;
    vstr_t vstr;
    vstr_init_len(&vstr, len + pad);
    memset(vstr.buf, ' ', left);
    memcpy(vstr.buf + left, data, len);
    memset(vstr.buf + left + len, ' ', pad - left);
    return tv_obj_new_str_type_from_vstr(type, &vstr);
}

// Converts byte by byte into a buffer of the same length, for lower and upper alike. The bytes are
// not decoded, so a multi-byte character is seen as its separate bytes.
tv_obj_t case_helper(tv_obj_t self, bool upper) {
    const tv_obj_type_t *type = tv_obj_get_type(self);
    size_t len;
    const byte *data = tv_obj_str_get_data_no_check(self, &len);
    if (len == 0) {
        return unchanged(self);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, len);
    for (size_t i = 0; i < len; i++) {
        vstr.buf[i] = (char)(upper ? unichar_toupper(data[i]) : unichar_tolower(data[i]));
    }
    return tv_obj_new_str_type_from_vstr(type, &vstr);
}

tv_obj_t str_lower(tv_obj_t self) {
    return case_helper(self, false);
}
tv_obj_t str_upper(tv_obj_t self) {
    return case_helper(self, true);
}

// The common test behind isspace, isalpha and isdigit: every byte must belong to the class, and an
// empty text answers False. Bytes are looked up one by one, not as code points.
tv_obj_t class_helper(tv_obj_t self, uint8_t cls) {
    size_t len;
    const byte *data = tv_obj_str_get_data_no_check(self, &len);
    if (len == 0) {
        return tv_const_false;
    }
    for (size_t i = 0; i < len; i++) {
        if (!unichar_in_class(data[i], cls)) {
            return tv_const_false;
        }
    }
    return tv_const_true;
}

tv_obj_t str_isspace(tv_obj_t self) {
    return class_helper(self, TV_CHAR_SPACE);
}
tv_obj_t str_isalpha(tv_obj_t self) {
    return class_helper(self, TV_CHAR_LETTER);
}
tv_obj_t str_isdigit(tv_obj_t self) {
    return class_helper(self, TV_CHAR_DIGIT);
}

// At least one letter, and every letter in the class.
tv_obj_t letter_case_helper(tv_obj_t self, uint8_t cls) {
    size_t len;
    const byte *data = tv_obj_str_get_data_no_check(self, &len);
    bool letter = false;
    for (size_t i = 0; i < len; i++) {
        // Characters that are not letters are passed over: "A1" counts as upper case, "Ab" does
        // not, and "12" gives False because no letter was seen.
        if (unichar_isalpha(data[i])) {
            if (!unichar_in_class(data[i], cls)) {
                return tv_const_false;
            }
            letter = true;
        }
    }
    return tv_obj_new_bool(letter);
}

tv_obj_t str_isupper(tv_obj_t self) {
    return letter_case_helper(self, TV_CHAR_UPPER);
}
tv_obj_t str_islower(tv_obj_t self) {
    return letter_case_helper(self, TV_CHAR_LOWER);
}

tv_obj_t str_format_method(size_t n_args, const tv_obj_t *args, tv_map_t *kwargs) {
    // The method table is shared with bytes and bytearray, but format works on str only, so the
    // others are turned away here.
    if (!tv_obj_is_str(args[0])) {
        tv_raise_bad_implicit_conversion(args[0]);
    }
    return tv_obj_str_format(n_args, args, kwargs);
}

// str.encode([encoding[, errors]]): bytes over the same data (UTF-8).
tv_obj_t str_encode(size_t n_args, const tv_obj_t *args) {
    (void)n_args;
    tv_obj_t self = args[0];
    size_t len;
    const byte *data = tv_obj_str_get_data_no_check(self, &len);
    // Empty text maps to the one constant empty bytes object instead of a new record.
    if (len == 0) {
        return tv_obj_from_ptr(&tv_const_empty_bytes_obj);
    }
    // The new record points at the str's own bytes, with no copy made. The hash is handed over
    // too, since it is computed over the same bytes.
    return tv_obj_new_str_sharing(&tv_type_bytes, data, len, tv_obj_str_get_hash(self));
}

// bytes.decode([encoding[, errors]]) is str(self, "utf-8").
tv_obj_t bytes_decode(size_t n_args, const tv_obj_t *args) {
    // Goes through the str constructor with an explicit encoding, so decoding follows the same
    // path as calling str on the object with an encoding.
    tv_obj_t str_args[2] = {args[0], n_args > 1 ? args[1] : tv_obj_new_qstr(TV_QSTR_utf_0x2d_8)};
    return tv_obj_str_make_new(&tv_type_str, 2, 0, str_args);
}

// Two lower-case digits per byte, with the first character of sep between
// bytes; always a str, empty for empty input.
tv_obj_t bytes_hex(size_t n_args, const tv_obj_t *args) {
    size_t len;
    const byte *data = tv_obj_str_get_data_no_check(args[0], &len);
    const byte *sep = nullptr;
    size_t sep_len = 0;
    if (n_args > 1) {
        size_t l;
        sep = tv_obj_str_get_data(args[1], &l);
        // Checked before the test for empty data, so an empty separator raises even when there is
        // nothing to convert.
        if (l == 0) {
            tv_raise_ValueError(TV_ERROR_TEXT("sep must be length 1."));
        }
        // The first character of a str may take several bytes, and they are kept together. For
        // bytes it is exactly one byte.
        sep_len = tv_obj_is_str(args[1]) ? (size_t)(utf8_next_char(sep, sep + l) - sep) : 1;
    }
    // Must come before the size is worked out, because len - 1 would wrap around for a length of
    // 0.
    if (len == 0) {
        return tv_obj_new_qstr(TV_QSTR_);
    }
    vstr_t vstr;
    // Three bytes with ":" take 2 * 3 + 2 * 1 = 8 characters, as in "01:ab:ff". The loop below
    // fills exactly this many.
    vstr_init_len(&vstr, 2 * len + (len - 1) * sep_len);
    char *out = vstr.buf;
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < len; i++) {
        if (i > 0 && sep_len > 0) {
            memcpy(out, sep, sep_len);
            out += sep_len;
        }
        *out++ = digits[data[i] >> 4];
        *out++ = digits[data[i] & 15];
    }
    return tv_obj_new_str_type_from_vstr(&tv_type_str, &vstr);
}

// bytes.fromhex(string): digit pairs, whitespace allowed between pairs.
tv_obj_t bytes_fromhex(tv_obj_t type_in, tv_obj_t string) {
    size_t len;
    const byte *s = tv_obj_str_get_data(string, &len);
    const byte *end = s + len;
    vstr_t vstr;
    // Two digits make one byte, so half the input length is the most that can be produced.
    // Whitespace only lowers it.
    vstr_init(&vstr, len / 2 + 1);
    while (s < end) {
        // Whitespace is skipped only where a pair may begin: "0a 1b" is accepted, but "0 a" fails
        // in the test below because the second digit is a blank.
        if (unichar_isspace(*s)) {
            s++;
            continue;
        }
        // The length is tested first so that s[1] is not read past the end. A single digit left
        // over raises the same error as a wrong character.
        if (end - s < 2 || !unichar_isxdigit(s[0]) || !unichar_isxdigit(s[1])) {
            tv_raise_ValueError(TV_ERROR_TEXT("non-hex digit"));
        }
        // "1f" gives 1 * 16 + 15 = 31.
        vstr_add_byte(&vstr, (uint8_t)(unichar_xdigit_value(s[0]) * 16 + unichar_xdigit_value(s[1])));
        s += 2;
    }
    // type_in is the class the method was called on. Only bytearray itself gives a bytearray; for
    // any other class the result is bytes.
    if (type_in == tv_obj_from_ptr(&tv_type_bytearray)) {
        return tv_obj_new_bytearray_from_vstr(&vstr);
    }
    return tv_obj_new_bytes_from_vstr(&vstr);
}

// The split methods: the pieces become a new list.
tv_obj_t pieces_to_list(tv_str_pieces_t *pieces) {
    // The new list holds its own copy of the items, so the array made by the splitter is freed
    // here, after the copy.
    tv_obj_t list = tv_obj_new_list(pieces->len, pieces->items);
    m_free(pieces->items);
    return list;
}

// Fills in the defaults for split and rsplit: None splits on whitespace runs, and -1 sets no
// limit. The splitter fills the pieces struct, which needs no setup here.
tv_obj_t split_method(size_t n_args, const tv_obj_t *args, bool right) {
    tv_obj_t sep = n_args > 1 ? args[1] : tv_const_none;
    tv_int_t maxsplit = n_args > 2 ? tv_obj_get_int(args[2]) : -1;
    tv_str_pieces_t pieces;
    if (right) {
        tv_str_rsplit(args[0], sep, maxsplit, &pieces);
    } else {
        tv_str_split(args[0], sep, maxsplit, &pieces);
    }
    return pieces_to_list(&pieces);
}

tv_obj_t str_split(size_t n_args, const tv_obj_t *args) {
    return split_method(n_args, args, false);
}
tv_obj_t str_rsplit(size_t n_args, const tv_obj_t *args) {
    return split_method(n_args, args, true);
}

// keepends may be given by position or by name, and is false when left out.
constexpr tv_arg_t splitlines_args[] = {
    {TV_QSTR_keepends, TV_ARG_BOOL, {.u_bool = false}},
};

tv_obj_t str_splitlines(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    tv_arg_val_t keepends;
    // self is taken off the front, as the table describes only the arguments after it. One table
    // entry means one result slot, so a single value is enough in place of an array.
    tv_arg_parse_all(n_args - 1, args + 1, kw_args, 1, splitlines_args, &keepends);
    tv_str_pieces_t pieces;
    tv_str_splitlines(args[0], keepends.u_bool, &pieces);
    return pieces_to_list(&pieces);
}

// The two numbers are the least and greatest argument counts, with self included: 1 to 3 stands
// for split() up to split(sep, maxsplit). The helpers above rely on these limits when they read
// args without testing n_args.
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_split_obj, 1, 3, str_split);
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rsplit_obj, 1, 3, str_rsplit);
TV_DEFINE_CONST_FUN_OBJ_KW(str_splitlines_obj, 1, str_splitlines);
// The four searches, count, startswith and endswith take self and the text to look for, then the
// optional start and end that get_range reads from args[2] and args[3].
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_find_obj, 2, 4, str_find);
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rfind_obj, 2, 4, str_rfind);
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_index_obj, 2, 4, str_index);
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rindex_obj, 2, 4, str_rindex);
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_count_obj, 2, 4, str_count);
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_startswith_obj, 2, 4, str_startswith);
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_endswith_obj, 2, 4, str_endswith);
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_strip_obj, 1, 2, str_strip);
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_lstrip_obj, 1, 2, str_lstrip);
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rstrip_obj, 1, 2, str_rstrip);
TV_DEFINE_CONST_FUN_OBJ_2(str_join_obj, str_join);
// The required arguments are self, old and new. The optional fourth is the count.
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_replace_obj, 3, 4, str_replace);
TV_DEFINE_CONST_FUN_OBJ_2(str_partition_obj, str_partition);
TV_DEFINE_CONST_FUN_OBJ_2(str_rpartition_obj, str_rpartition);
TV_DEFINE_CONST_FUN_OBJ_2(str_center_obj, str_center);
TV_DEFINE_CONST_FUN_OBJ_1(str_lower_obj, str_lower);
TV_DEFINE_CONST_FUN_OBJ_1(str_upper_obj, str_upper);
TV_DEFINE_CONST_FUN_OBJ_1(str_isspace_obj, str_isspace);
TV_DEFINE_CONST_FUN_OBJ_1(str_isalpha_obj, str_isalpha);
TV_DEFINE_CONST_FUN_OBJ_1(str_isdigit_obj, str_isdigit);
TV_DEFINE_CONST_FUN_OBJ_1(str_isupper_obj, str_isupper);
TV_DEFINE_CONST_FUN_OBJ_1(str_islower_obj, str_islower);
TV_DEFINE_CONST_FUN_OBJ_KW(str_format_obj, 1, str_format_method);
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_encode_obj, 1, 3, str_encode);
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_decode_obj, 1, 3, bytes_decode);
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_hex_obj, 1, 2, bytes_hex);
// Two arguments, the class and the string. The class is supplied through the classmethod wrapper
// below.
TV_DEFINE_CONST_FUN_OBJ_2(bytes_fromhex_obj, bytes_fromhex);

// A class method as constant data: the same two words as
// tv_obj_static_class_method_t, with the function written as a pointer.
struct rom_classmethod_t {
    tv_obj_base_t base;
    tv_rom_obj_t fun;
};
// Size and offset of the function must agree, because code that knows only
// tv_obj_static_class_method_t will read this record through that type.
static_assert(sizeof(rom_classmethod_t) == sizeof(tv_obj_static_class_method_t));
static_assert(offsetof(tv_obj_static_class_method_t, fun) == offsetof(rom_classmethod_t, fun));
// The type word marks the entry as a class method, so a lookup binds fromhex to the class rather
// than to an instance.
constinit const rom_classmethod_t bytes_fromhex_classmethod = {{&tv_type_classmethod}, TV_ROM_PTR(&bytes_fromhex_obj)};

// The entries common to the three tables below: a method added here appears in str, bytes and
// bytearray at once, so it must cope with all three records. The last entry has no comma, since
// the tables write it after the macro name.
#define STR_COMMON_METHODS \
    {TV_ROM_QSTR(TV_QSTR_find), TV_ROM_PTR(&str_find_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_rfind), TV_ROM_PTR(&str_rfind_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_index), TV_ROM_PTR(&str_index_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_rindex), TV_ROM_PTR(&str_rindex_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_count), TV_ROM_PTR(&str_count_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_join), TV_ROM_PTR(&str_join_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_split), TV_ROM_PTR(&str_split_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_rsplit), TV_ROM_PTR(&str_rsplit_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_splitlines), TV_ROM_PTR(&str_splitlines_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_startswith), TV_ROM_PTR(&str_startswith_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_endswith), TV_ROM_PTR(&str_endswith_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_strip), TV_ROM_PTR(&str_strip_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_lstrip), TV_ROM_PTR(&str_lstrip_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_rstrip), TV_ROM_PTR(&str_rstrip_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_format), TV_ROM_PTR(&str_format_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_replace), TV_ROM_PTR(&str_replace_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_partition), TV_ROM_PTR(&str_partition_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_rpartition), TV_ROM_PTR(&str_rpartition_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_center), TV_ROM_PTR(&str_center_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_lower), TV_ROM_PTR(&str_lower_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_upper), TV_ROM_PTR(&str_upper_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_isspace), TV_ROM_PTR(&str_isspace_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_isalpha), TV_ROM_PTR(&str_isalpha_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_isdigit), TV_ROM_PTR(&str_isdigit_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_isupper), TV_ROM_PTR(&str_isupper_obj)}, \
    {TV_ROM_QSTR(TV_QSTR_islower), TV_ROM_PTR(&str_islower_obj)}

// encode exists for str only, which lets str_encode read self without checking its kind.
constinit const tv_rom_map_elem_t str_locals_table[] = {
    STR_COMMON_METHODS,
    {TV_ROM_QSTR(TV_QSTR_encode), TV_ROM_PTR(&str_encode_obj)},
};

constinit const tv_rom_map_elem_t bytes_locals_table[] = {
    STR_COMMON_METHODS,
    {TV_ROM_QSTR(TV_QSTR_hex), TV_ROM_PTR(&bytes_hex_obj)},
    {TV_ROM_QSTR(TV_QSTR_fromhex), TV_ROM_PTR(&bytes_fromhex_classmethod)},
    {TV_ROM_QSTR(TV_QSTR_decode), TV_ROM_PTR(&bytes_decode_obj)},
};

// The in-place methods come from the array code, while the rest are the very objects used by
// bytes. This works because a bytearray's length and items sit where a string keeps its length and
// data.
constinit const tv_rom_map_elem_t bytearray_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_append), TV_ROM_PTR(&array_append_obj)},
    {TV_ROM_QSTR(TV_QSTR_extend), TV_ROM_PTR(&array_extend_obj)},
    STR_COMMON_METHODS,
    {TV_ROM_QSTR(TV_QSTR_hex), TV_ROM_PTR(&bytes_hex_obj)},
    {TV_ROM_QSTR(TV_QSTR_fromhex), TV_ROM_PTR(&bytes_fromhex_classmethod)},
    {TV_ROM_QSTR(TV_QSTR_decode), TV_ROM_PTR(&bytes_decode_obj)},
};

} // namespace

// The three dicts stand outside the anonymous namespace because the type records in other files
// refer to them. The functions and tables they point to stay private to this one.
TV_DEFINE_CONST_DICT(tv_obj_bytearray_locals_dict, bytearray_locals_table);
TV_DEFINE_CONST_DICT(tv_obj_str_locals_dict, str_locals_table);
TV_DEFINE_CONST_DICT(tv_obj_bytes_locals_dict, bytes_locals_table);
