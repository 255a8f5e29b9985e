// MessagePack encoding and decoding. Both directions recurse per nesting
// level with a fixed depth limit, so a deeply nested stream or a list that
// contains itself raises instead of overflowing the C stack. Unpacking never
// sizes an allocation from a length in the input: containers grow as their
// items arrive and byte strings are read 256 bytes at a time, so a false
// length meets the end of the stream before it can exhaust the heap.
#include "shared-module/msgpack/__init__.h"

#include <string.h>

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"

namespace {

// Turns Python values into MessagePack bytes on a stream and rebuilds values from such bytes. Both
// entry points check the stream, wrap it in a msgpack_stream_t and start pack or unpack at depth
// 0; one such record serves the whole call. pack picks a format from the value's type, and unpack
// picks one from the tag byte. For containers they recurse, directly or through read_array and
// read_map. All bytes pass through write_bytes or read_bytes, which raise on failure, so the
// helpers above them return no status.
struct msgpack_stream_t {
    tv_obj_t stream_obj;
    // Starts at 0 in the entry points. A nonzero value raises at once, so no later transfer begins
    // with an old error.
    int errcode;
};

TV_NORETURN void raise_too_deep() {
    tv_raise_ValueError(TV_ERROR_TEXT("MessagePack data nested too deeply"));
}

// ---- Writing ----

void write_bytes(msgpack_stream_t *s, const void *buf, size_t size) {
    // An empty string or buffer is then just its header, and the stream isn't called.
    if (size == 0) {
        return;
    }
    tv_uint_t done = tv_stream_rw(s->stream_obj, const_cast<void *>(buf), size, &s->errcode, TV_STREAM_RW_WRITE);
    // The error is tested before the count, so a failed write surfaces as OSError and a short one
    // without an error as EOFError.
    if (s->errcode != 0) {
        tv_raise_OSError(s->errcode);
    }
    if (done < size) {
        tv_raise_msg(&tv_type_EOFError, nullptr);
    }
}

// A tag byte followed by n big-endian bytes of value.
void write_tag_be(msgpack_stream_t *s, uint8_t tag, uint64_t value, unsigned n) {
    // Room for the tag and at most 8 value bytes, so n must not exceed 8. With n of 0 only the tag
    // goes out, as for None, False and True.
    uint8_t buf[9];
    buf[0] = tag;
    for (unsigned i = 0; i < n; i++) {
        // The highest byte goes first: value 0x1234 with n of 2 is shifted by 8, then by 0, giving
        // 0x12 0x34.
        buf[1 + i] = (uint8_t)(value >> (8 * (n - 1 - i)));
    }
    write_bytes(s, buf, 1 + n);
}

// The three-size rule of str, bin and ext: 1-, 2- or 4-byte lengths.
void write_size(msgpack_stream_t *s, uint8_t tag8, size_t n) {
    // The wider forms use the next two tags, so tag8 must be the first of three in a row. 300
    // bytes of binary data start with 0xC5 0x01 0x2C.
    if (n < 256) {
        write_tag_be(s, tag8, n, 1);
    } else if (n < 65536) {
        write_tag_be(s, (uint8_t)(tag8 + 1), n, 2);
    } else {
        write_tag_be(s, (uint8_t)(tag8 + 2), n, 4);
    }
}

void pack_int(msgpack_stream_t *s, tv_int_t v) {
    // -32 misses this range and takes the two-byte form 0xD0 0xE0, which unpack reads back as the
    // same number.
    if (v >= -31 && v <= 127) {
        uint8_t b = (uint8_t)v; // positive fixint or negative fixint 0xE1-0xFF
        write_bytes(s, &b, 1);
    } else if (v >= -128 && v <= 127) {
        write_tag_be(s, 0xD0, (uint8_t)v, 1);
    } else if (v >= -32768 && v <= 32767) {
        // Only signed forms are written, so 200, too big for one signed byte, becomes 0xD1 0x00
        // 0xC8.
        write_tag_be(s, 0xD1, (uint16_t)v, 2);
    } else {
        write_tag_be(s, 0xD2, (uint32_t)v, 4);
    }
}

void pack_array_header(msgpack_stream_t *s, size_t n) {
    if (n <= 15) {
        uint8_t b = (uint8_t)(0x90 | n);
        write_bytes(s, &b, 1);
    } else if (n <= 65535) {
        write_tag_be(s, 0xDC, n, 2);
    } else {
        write_tag_be(s, 0xDD, n, 4);
    }
}

void pack_dict_header(msgpack_stream_t *s, size_t n) {
    if (n < 16) {
        uint8_t b = (uint8_t)(0x80 | n);
        write_bytes(s, &b, 1);
    } else if (n <= 65535) {
        write_tag_be(s, 0xDE, n, 2);
    } else {
        write_tag_be(s, 0xDF, n, 4);
    }
}

void pack_ext(msgpack_stream_t *s, const mod_msgpack_extype_obj_t *ext) {
    tv_buffer_info_t bufinfo;
    tv_get_buffer_raise(ext->data, &bufinfo, TV_BUFFER_READ);
    size_t n = bufinfo.len;
    // These five sizes have tags that imply the length, so no length byte follows. Any other size,
    // 0 included, gets 0 here and goes through write_size.
    uint8_t fixext = n == 1 ? 0xD4 : n == 2 ? 0xD5 : n == 4 ? 0xD6 : n == 8 ? 0xD7 : n == 16 ? 0xD8 : 0;
    if (fixext != 0) {
        write_bytes(s, &fixext, 1);
    } else {
        write_size(s, 0xC7, n);
    }
    // The type code stands between the header and the data, the order in which read_ext takes
    // them. A negative code keeps its low eight bits: -1 is written as 0xFF.
    uint8_t code = (uint8_t)ext->code;
    write_bytes(s, &code, 1);
    write_bytes(s, bufinfo.buf, n);
}

// An int object whose value lies in the small-integer range (arithmetic may
// leave one, -2**30 for instance) packs as that small integer would.
bool is_int_in_small_range(tv_obj_t obj) {
    // The type test comes first so that the comparisons run on int objects only. They compare as
    // objects because the value may be too large for a tv_int_t.
    return tv_obj_is_int_object(obj) &&
           tv_obj_is_true(tv_binary_op(TV_BINARY_OP_MORE_EQUAL, obj, tv_obj_new_small_int(TV_SMALL_INT_MIN))) &&
           tv_obj_is_true(tv_binary_op(TV_BINARY_OP_LESS_EQUAL, obj, tv_obj_new_small_int(TV_SMALL_INT_MAX)));
}

void pack(tv_obj_t obj, msgpack_stream_t *s, tv_obj_t default_handler, unsigned depth) {
    if (depth > MSGPACK_MAX_DEPTH) {
        raise_too_deep();
    }
    // The depth counts one call's nesting only. A default handler that packs something itself
    // starts again from 0, so the real stack is checked as well.
    tv_cstack_check();
    if (tv_obj_is_small_int(obj)) {
        pack_int(s, tv_obj_small_int_value(obj));
    } else if (is_int_in_small_range(obj)) {
        pack_int(s, tv_obj_int_get_checked(obj));
    } else if (tv_obj_is_str(obj)) {
        size_t len;
        const byte *data = tv_obj_str_get_data(obj, &len);
        if (len <= 31) {
            uint8_t b = (uint8_t)(0xA0 | len);
            write_bytes(s, &b, 1);
        } else {
            write_size(s, 0xD9, len);
        }
        write_bytes(s, data, len);
    } else if (tv_obj_is_exact_type(obj, &mod_msgpack_exttype_type)) {
        // Exact type tests here and for the containers below mean that an instance of a subclass
        // isn't matched by them.
        pack_ext(s, tv_obj_to_ptr<mod_msgpack_extype_obj_t>(obj));
    } else if (tv_obj_is_exact_type(obj, &tv_type_tuple) || tv_obj_is_exact_type(obj, &tv_type_list)) {
        size_t len;
        tv_obj_t *items;
        tv_obj_get_array(obj, &len, &items);
        pack_array_header(s, len);
        for (size_t i = 0; i < len; i++) {
            // Re-read the items: a default hook may have changed the list.
            tv_obj_get_array(obj, &len, &items);
            if (i >= len) {
                tv_raise_RuntimeError(TV_ERROR_TEXT("list changed size during iteration"));
            }
            pack(items[i], s, default_handler, depth + 1);
        }
    } else if (tv_obj_is_float(obj)) {
        float f = tv_obj_float_get(obj);
        uint32_t bits;
        // Copies the bit pattern without converting the number: 1.0 is 0x3F800000 and goes out as
        // 0xCA 0x3F 0x80 0x00 0x00.
        memcpy(&bits, &f, sizeof bits);
        write_tag_be(s, 0xCA, bits, 4);
    } else if (tv_obj_is_exact_type(obj, &tv_type_dict) || tv_obj_is_exact_type(obj, &tv_type_ordereddict)) {
        tv_map_t *map = &tv_obj_to_ptr<tv_obj_dict_t>(obj)->map;
        size_t used = map->used;
        // The count is on the stream before any pair, so the number of pairs that follow has to
        // match it.
        pack_dict_header(s, used);
        size_t packed = 0;
        for (size_t i = 0; i < map->alloc; i++) {
            if (!tv_map_slot_is_filled(map, i)) {
                continue;
            }
            // With 2 entries announced, a third filled slot makes packed 3 and raises, even if a
            // removal has kept map->used at 2.
            if (++packed > used || map->used != used) {
                tv_raise_RuntimeError(TV_ERROR_TEXT("dict changed size during iteration"));
            }
            pack(map->table[i].key, s, default_handler, depth + 1);
            pack(map->table[i].value, s, default_handler, depth + 1);
        }
    } else if (obj == tv_const_none) {
        write_tag_be(s, 0xC0, 0, 0);
    } else if (obj == tv_const_false) {
        write_tag_be(s, 0xC2, 0, 0);
    } else if (obj == tv_const_true) {
        write_tag_be(s, 0xC3, 0, 0);
    } else {
        // Ints outside the small range also end up here, since no branch above takes them.
        tv_buffer_info_t bufinfo;
        if (tv_get_buffer(obj, &bufinfo, TV_BUFFER_READ)) {
            write_size(s, 0xC4, bufinfo.len);
            write_bytes(s, bufinfo.buf, bufinfo.len);
        } else if (default_handler == TV_OBJ_ABSENT) {
            tv_raise_ValueError(TV_ERROR_TEXT("no default packer"));
        } else {
            // The handler's result is packed without a handler, so a handler that returns another
            // unsupported value gets the ValueError above and can't loop. This holds for items
            // nested in the result too.
            pack(tv_call_function_1(default_handler, obj), s, TV_OBJ_ABSENT, depth + 1);
        }
    }
}

// ---- Reading ----

void read_bytes(msgpack_stream_t *s, void *buf, size_t size) {
    if (size == 0) {
        return;
    }
    tv_uint_t done = tv_stream_rw(s->stream_obj, buf, size, &s->errcode, TV_STREAM_RW_READ);
    if (s->errcode != 0) {
        tv_raise_OSError(s->errcode);
    }
    // Nothing read at all is EOFError, while a partial read is ValueError. For a 300-byte payload,
    // read as 256 and 44, a stream ending after 256 bytes gives the first and one ending after 260
    // the second.
    if (done == 0) {
        tv_raise_msg(&tv_type_EOFError, nullptr);
    }
    if (done < size) {
        tv_raise_ValueError(TV_ERROR_TEXT("short read"));
    }
}

uint64_t read_be(msgpack_stream_t *s, unsigned n) {
    // n may be at most 8. Bytes 0x01 0x2C give 1, then 1 * 256 + 44 = 300.
    uint8_t buf[8];
    read_bytes(s, buf, n);
    uint64_t v = 0;
    for (unsigned i = 0; i < n; i++) {
        v = (v << 8) | buf[i];
    }
    return v;
}

// n bytes of payload into a vstr, 256 at a time.
void read_payload(msgpack_stream_t *s, vstr_t *vstr, size_t n) {
    while (n > 0) {
        size_t chunk = n < 256 ? n : 256;
        // The pointer is fetched for each chunk because growing the vstr can move its buffer.
        char *dest = vstr_add_len(vstr, chunk);
        read_bytes(s, dest, chunk);
        n -= chunk;
    }
}

tv_obj_t read_str(msgpack_stream_t *s, size_t n) {
    vstr_t vstr;
    // The starting size is capped too, so that a large n from the input reserves no more than 256
    // bytes up front.
    vstr_init(&vstr, n < 256 ? n : 256);
    read_payload(s, &vstr, n);
    return tv_obj_new_str_from_vstr(&vstr); // UnicodeError unless valid UTF-8
}

tv_obj_t read_bin(msgpack_stream_t *s, size_t n) {
    vstr_t vstr;
    vstr_init(&vstr, n < 256 ? n : 256);
    read_payload(s, &vstr, n);
    return tv_obj_new_bytes_from_vstr(&vstr);
}

tv_obj_t read_ext(msgpack_stream_t *s, size_t n, tv_obj_t ext_hook) {
    // Read as a signed byte, so 0xFF gives code -1.
    int8_t code = (int8_t)read_be(s, 1);
    tv_obj_t data = read_bin(s, n);
    if (ext_hook != TV_OBJ_ABSENT) {
        // Whatever the hook returns takes the place of the ExtType in the result.
        return tv_call_function_2(ext_hook, tv_obj_new_small_int(code), data);
    }
    return mod_msgpack_new_exttype(code, data);
}

// Declared ahead because read_array and read_map call unpack for their items and unpack calls
// them.
tv_obj_t unpack(msgpack_stream_t *s, tv_obj_t ext_hook, bool use_list, unsigned depth);

tv_obj_t read_array(msgpack_stream_t *s, size_t n, tv_obj_t ext_hook, bool use_list, unsigned depth) {
    tv_obj_t list = tv_obj_new_list(0, nullptr);
    for (size_t i = 0; i < n; i++) {
        // depth is the container's own level, so its items are one deeper. The 101st container in
        // a chain still reads its header at depth 100, and an item inside it raises.
        tv_obj_list_append(list, unpack(s, ext_hook, use_list, depth + 1));
    }
    if (use_list) {
        return list;
    }
    size_t len;
    tv_obj_t *items;
    tv_obj_get_array(list, &len, &items);
    // A tuple can't grow, so the items are gathered in a list first and copied once their number
    // is certain.
    return tv_obj_new_tuple(len, items);
}

tv_obj_t read_map(msgpack_stream_t *s, size_t n, tv_obj_t ext_hook, bool use_list, unsigned depth) {
    tv_obj_t dict = tv_obj_new_dict(0);
    for (size_t i = 0; i < n; i++) {
        // Key and value are read in separate statements because C++ doesn't fix the order in which
        // call arguments are evaluated. A repeated key keeps the last value.
        tv_obj_t key = unpack(s, ext_hook, use_list, depth + 1);
        tv_obj_t value = unpack(s, ext_hook, use_list, depth + 1);
        tv_obj_dict_store(dict, key, value);
    }
    return dict;
}

tv_obj_t unpack(msgpack_stream_t *s, tv_obj_t ext_hook, bool use_list, unsigned depth) {
    if (depth > MSGPACK_MAX_DEPTH) {
        raise_too_deep();
    }
    tv_cstack_check();
    uint8_t code = (uint8_t)read_be(s, 1);
    if (code <= 0x7F || code >= 0xE0) {
        // The byte is the number itself: 0x05 is 5, and the signed cast turns 0xE0 into -32 and
        // 0xFF into -1.
        return tv_obj_new_small_int((int8_t)code);
    }
    // 0xA0 to 0xBF carry the length in the low five bits, so 0xA5 is a 5-byte string. The two
    // tests below do the same with four bits.
    if ((code & 0xE0) == 0xA0) {
        return read_str(s, code & 0x1F);
    }
    if ((code & 0xF0) == 0x90) {
        return read_array(s, code & 0x0F, ext_hook, use_list, depth);
    }
    if ((code & 0xF0) == 0x80) {
        return read_map(s, code & 0x0F, ext_hook, use_list, depth);
    }
    switch (code) {
        case 0xC0:
            return tv_const_none;
        case 0xC2:
            return tv_const_false;
        case 0xC3:
            return tv_const_true;
        case 0xC4:
        case 0xC5:
        case 0xC6:
            // The tag's distance from the first of its group gives the width of the length field:
            // 0xC4, 0xC5 and 0xC6 give 1, 2 and 4 bytes. The other shifts below work alike.
            return read_bin(s, (size_t)read_be(s, 1u << (code - 0xC4)));
        case 0xC7:
        case 0xC8:
        case 0xC9:
            return read_ext(s, (size_t)read_be(s, 1u << (code - 0xC7)), ext_hook);
        case 0xCA: {
            uint32_t bits = (uint32_t)read_be(s, 4);
            float f;
            memcpy(&f, &bits, sizeof f);
            return tv_obj_new_float(f);
        }
        case 0xCB: {
            uint64_t bits = read_be(s, 8);
            double d;
            memcpy(&d, &bits, sizeof d);
            return tv_obj_new_float((float)d); // the nearest single-precision value
        }
        case 0xCC:
        case 0xCD:
        case 0xCE:
        case 0xCF:
            return tv_obj_new_int_from_ull(read_be(s, 1u << (code - 0xCC)));
        case 0xD0:
            // The narrowing cast brings the sign back, so 0xE0 becomes -32 and not 224.
            return tv_obj_new_small_int((int8_t)read_be(s, 1));
        case 0xD1:
            return tv_obj_new_small_int((int16_t)read_be(s, 2));
        case 0xD2:
            // A 32-bit value can lie outside the small-integer range, so the general constructor
            // is used.
            return tv_obj_new_int((int32_t)read_be(s, 4));
        case 0xD3:
            return tv_obj_new_int_from_ll((long long)read_be(s, 8));
        case 0xD4:
        case 0xD5:
        case 0xD6:
        case 0xD7:
        case 0xD8:
            // The shift is the payload size itself, from 1 for 0xD4 to 16 for 0xD8; no length is
            // read.
            return read_ext(s, 1u << (code - 0xD4), ext_hook);
        case 0xD9:
        case 0xDA:
        case 0xDB:
            return read_str(s, (size_t)read_be(s, 1u << (code - 0xD9)));
        case 0xDC:
        case 0xDD:
            // Arrays and maps have no one-byte length form, so the width is chosen directly.
            return read_array(s, (size_t)read_be(s, code == 0xDC ? 2 : 4), ext_hook, use_list, depth);
        case 0xDE:
        case 0xDF:
            return read_map(s, (size_t)read_be(s, code == 0xDE ? 2 : 4), ext_hook, use_list, depth);
        default:
            tv_raise_ValueError(TV_ERROR_TEXT("Invalid format")); // 0xC1
    }
}

} // namespace

// Stores the code as given; no range check happens here.
tv_obj_t mod_msgpack_new_exttype(int32_t code, tv_obj_t data) {
    mod_msgpack_extype_obj_t *o = tv_obj_malloc(mod_msgpack_extype_obj_t, &mod_msgpack_exttype_type);
    o->code = code;
    o->data = data;
    return tv_obj_from_ptr(o);
}

void common_hal_msgpack_pack(tv_obj_t obj, tv_obj_t stream, tv_obj_t default_handler) {
    // An unsuitable stream raises before anything is written. After that, bytes go out as they are
    // encoded, so an error partway leaves the earlier ones on the stream.
    tv_get_stream_raise(stream, TV_STREAM_OP_WRITE);
    msgpack_stream_t s = {stream, 0};
    pack(obj, &s, default_handler, 0);
}

tv_obj_t common_hal_msgpack_unpack(tv_obj_t stream, tv_obj_t ext_hook, bool use_list) {
    tv_get_stream_raise(stream, TV_STREAM_OP_READ);
    msgpack_stream_t s = {stream, 0};
    // Reads one value and nothing past it, so repeated calls take successive values from the same
    // stream.
    return unpack(&s, ext_hook, use_list, 0);
}
