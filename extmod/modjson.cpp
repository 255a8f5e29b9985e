// The json module. Writing prints the value with kind PRINT_JSON through a
// printer that carries the separators (py/print.h's tv_print_ext_t), into a
// string or a stream. Reading is one loop with an explicit stack of open
// containers, so deeply nested input needs no C stack; the reader takes its
// characters from a buffer, a stream (one byte at a time) or an object's
// readinto method (64 bytes at a time).
#include <string.h>

#include "py/nlr.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/parsenum_float.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/unicode.h"
#include "py/vstr.h"
#include "shared-bindings/library_modules.h"

// ---- Writing ----

// separators: None for (", ", ": "), else a tuple or list of two str.
static void json_print_ext_init(tv_print_ext_t *ext, tv_obj_t separators) {
    if (separators == tv_const_none) {
        ext->item_separator = ", ";
        ext->item_separator_len = 2;
        ext->key_separator = ": ";
        ext->key_separator_len = 2;
        return;
    }
    tv_obj_t *items;
    tv_obj_get_array_fixed_n(separators, 2, &items);
    if (!tv_obj_is_str(items[0]) || !tv_obj_is_str(items[1])) {
        tv_raise_TypeError(TV_ERROR_TEXT("separators must be str"));
    }
    ext->item_separator = (const char *)tv_obj_str_get_data(items[0], &ext->item_separator_len);
    ext->key_separator = (const char *)tv_obj_str_get_data(items[1], &ext->key_separator_len);
}

// dump's output on its way to the stream: the many small pieces the printer
// produces (a bracket, a separator, one number) gather here and reach the
// stream in writes of up to the buffer's size.
struct json_stream_out_t {
    tv_obj_t stream;
    size_t len;
    char buf[64];
};

static void json_out_flush(json_stream_out_t *out) {
    size_t n = out->len;
    if (n > 0) {
        out->len = 0;
        tv_stream_write_adaptor(tv_obj_to_ptr<void>(out->stream), out->buf, n);
    }
}

// The printer's print_strn: text that does not fit what is left of the
// buffer sends the buffer on first, and text at least as long as the whole
// buffer goes straight to the stream.
static void json_out_strn(void *data, const char *str, size_t len) {
    json_stream_out_t *out = static_cast<json_stream_out_t *>(data);
    if (len > sizeof(out->buf) - out->len) {
        json_out_flush(out);
        if (len >= sizeof(out->buf)) {
            tv_stream_write_adaptor(tv_obj_to_ptr<void>(out->stream), str, len);
            return;
        }
    }
    memcpy(out->buf + out->len, str, len);
    out->len += len;
}

static tv_obj_t mod_json_dump_helper(tv_obj_t obj, tv_obj_t stream, tv_obj_t separators) {
    tv_print_ext_t ext;
    json_print_ext_init(&ext, separators);
    if (stream == TV_OBJ_ABSENT) {
        vstr_t vstr;
        vstr_init_print(&vstr, 8, &ext.base);
        tv_obj_print_helper(&ext.base, obj, PRINT_JSON);
        return tv_obj_new_str_from_vstr(&vstr);
    }
    tv_get_stream_raise(stream, TV_STREAM_OP_WRITE);
    json_stream_out_t out;
    out.stream = stream;
    out.len = 0;
    ext.base.data = &out;
    ext.base.print_strn = json_out_strn;
    // A value that cannot be written raises part way: what was printed
    // before it still reaches the stream, as it would without the buffer.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        tv_obj_print_helper(&ext.base, obj, PRINT_JSON);
        nlr_pop();
    } else {
        json_out_flush(&out);
        nlr_jump(nlr.ret_val);
    }
    json_out_flush(&out);
    return tv_const_none;
}

static tv_obj_t mod_json_dump(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    enum { ARG_obj, ARG_stream, ARG_separators };
    static constexpr tv_arg_t allowed[] = {
        {TV_QSTR_, TV_ARG_REQUIRED | TV_ARG_OBJ, {}},
        {TV_QSTR_, TV_ARG_REQUIRED | TV_ARG_OBJ, {}},
        {TV_QSTR_separators, TV_ARG_KW_ONLY | TV_ARG_OBJ, {.u_obj = tv_const_none}},
    };
    tv_arg_val_t vals[TV_ARRAY_SIZE(allowed)];
    tv_arg_parse_all(n_args, args, kw_args, TV_ARRAY_SIZE(allowed), allowed, vals);
    return mod_json_dump_helper(vals[ARG_obj].u_obj, vals[ARG_stream].u_obj, vals[ARG_separators].u_obj);
}
static TV_DEFINE_CONST_FUN_OBJ_KW(mod_json_dump_obj, 2, mod_json_dump);

static tv_obj_t mod_json_dumps(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    enum { ARG_obj, ARG_separators };
    static constexpr tv_arg_t allowed[] = {
        {TV_QSTR_, TV_ARG_REQUIRED | TV_ARG_OBJ, {}},
        {TV_QSTR_separators, TV_ARG_KW_ONLY | TV_ARG_OBJ, {.u_obj = tv_const_none}},
    };
    tv_arg_val_t vals[TV_ARRAY_SIZE(allowed)];
    tv_arg_parse_all(n_args, args, kw_args, TV_ARRAY_SIZE(allowed), allowed, vals);
    return mod_json_dump_helper(vals[ARG_obj].u_obj, TV_OBJ_ABSENT, vals[ARG_separators].u_obj);
}
static TV_DEFINE_CONST_FUN_OBJ_KW(mod_json_dumps_obj, 1, mod_json_dumps);

// ---- Reading ----

inline constexpr int JSON_END = -1; // no more input
inline constexpr size_t JSON_CHUNK = 64;

// Where the characters come from: a buffer (loads), a stream's read
// primitive, or a readinto method filling a chunk object.
struct json_stream_t {
    tv_obj_t source;
    tv_stream_read_fun_t read; // null for a buffer or a readinto source
    tv_obj_t readinto[3];      // method, self, chunk; readinto[0] absent unless used
    const byte *buf;           // the buffer, or the chunk's bytes
    size_t len;
    size_t pos;
    int errcode;
    int cur;      // the current character, JSON_END at the end
    bool pending; // cur is used up; the next character is read only when needed
};

TV_NORETURN static void json_syntax_error() {
    tv_raise_ValueError(TV_ERROR_TEXT("syntax error in JSON"));
}

static void json_next(json_stream_t *s) {
    if (s->pos < s->len) {
        s->cur = s->buf[s->pos++];
        return;
    }
    if (s->read != nullptr) {
        byte b;
        tv_uint_t got = s->read(s->source, &b, 1, &s->errcode);
        if (got == TV_STREAM_ERROR) {
            tv_raise_OSError(s->errcode);
        }
        s->cur = got == 0 ? JSON_END : b;
        return;
    }
    if (s->readinto[0] != TV_OBJ_ABSENT) {
        tv_obj_t args[3] = {s->readinto[0], s->readinto[1], s->readinto[2]};
        tv_obj_t got = tv_call_method_n_kw(1, 0, args);
        if (got == tv_const_none) {
            tv_raise_OSError(11); // nothing available now
        }
        tv_int_t n = tv_obj_get_int(got);
        tv_buffer_info_t chunk;
        tv_get_buffer_raise(s->readinto[2], &chunk, TV_BUFFER_READ);
        if (n < 0 || (size_t)n > chunk.len) {
            tv_raise_OSError(22); // a readinto that claims more than it was given
        }
        s->buf = (const byte *)chunk.buf;
        s->len = (size_t)n;
        s->pos = 0;
        if (n > 0) {
            s->cur = s->buf[s->pos++];
            return;
        }
    }
    s->cur = JSON_END;
}

static bool is_json_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

static int hex_digit_value(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c |= 0x20;
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Four hexadecimal digits after "\u"; anything else is a syntax error.
static unichar json_read_hex4(json_stream_t *s) {
    unichar value = 0;
    for (int i = 0; i < 4; i++) {
        json_next(s);
        int d = hex_digit_value(s->cur);
        if (d < 0) {
            json_syntax_error();
        }
        value = value * 16 + (unichar)d;
    }
    return value;
}

// After the opening quote, up to and past the closing one. The text goes
// through the validating str constructor, so a str is always UTF-8; a
// surrogate pair written as two escapes becomes the one character it means.
static tv_obj_t json_read_string(json_stream_t *s, vstr_t *vstr) {
    vstr_reset(vstr);
    for (;;) {
        json_next(s);
        int c = s->cur;
        if (c == JSON_END) {
            json_syntax_error();
        }
        if (c == '"') {
            break;
        }
        if (c != '\\') {
            vstr_add_byte(vstr, (uint8_t)c);
            continue;
        }
        json_next(s);
        switch (s->cur) {
            case JSON_END:
                json_syntax_error();
            case 'b':
                vstr_add_byte(vstr, '\b');
                break;
            case 'f':
                vstr_add_byte(vstr, '\f');
                break;
            case 'n':
                vstr_add_byte(vstr, '\n');
                break;
            case 'r':
                vstr_add_byte(vstr, '\r');
                break;
            case 't':
                vstr_add_byte(vstr, '\t');
                break;
            case 'u': {
                unichar cp = json_read_hex4(s);
                if (cp >= 0xD800 && cp < 0xDC00) {
                    // A high surrogate: a low one must follow for a whole character.
                    json_next(s);
                    if (s->cur != '\\') {
                        json_syntax_error();
                    }
                    json_next(s);
                    if (s->cur != 'u') {
                        json_syntax_error();
                    }
                    unichar low = json_read_hex4(s);
                    if (low < 0xDC00 || low >= 0xE000) {
                        json_syntax_error();
                    }
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp < 0xE000) {
                    json_syntax_error(); // a low surrogate alone is no character
                }
                vstr_add_char(vstr, cp);
                break;
            }
            default:
                vstr_add_byte(vstr, (uint8_t)s->cur);
                break;
        }
    }
    s->pending = true; // past the closing quote
    return tv_obj_new_str(vstr->buf, vstr->len);
}

// From the first character (a digit or '-'), the run of characters that may
// belong to a number. An integer is an optional '-' and digits; anything
// with '.', 'e' or 'E' goes to the float parser; other runs are errors.
static tv_obj_t json_read_number(json_stream_t *s, vstr_t *vstr) {
    vstr_reset(vstr);
    bool is_float = false;
    int c = s->cur;
    while ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-') {
        if (c == '.' || c == 'e' || c == 'E') {
            is_float = true;
        }
        vstr_add_byte(vstr, (uint8_t)c);
        json_next(s);
        c = s->cur;
    }
    const char *text = vstr->buf;
    size_t len = vstr->len;
    if (is_float) {
        float f;
        if (!tv_parse_float_text_maybe(text, len, &f)) {
            json_syntax_error();
        }
        return tv_obj_new_float(f);
    }
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == len) {
        json_syntax_error();
    }
    for (size_t j = i; j < len; j++) {
        if (text[j] < '0' || text[j] > '9') {
            json_syntax_error();
        }
    }
    return tv_parse_num_integer(text, len, 10, nullptr);
}

// The rest of a literal whose first letter was just read.
static void json_expect(json_stream_t *s, const char *rest) {
    for (; *rest != 0; rest++) {
        json_next(s);
        if (s->cur != (byte)*rest) {
            json_syntax_error();
        }
    }
    s->pending = true;
}

// Reads one value. With return_first_json the reading stops right after it
// (json.load); otherwise only white space may follow (json.loads).
static tv_obj_t _mod_json_load(json_stream_t *s, bool return_first_json) {
    vstr_t vstr;
    vstr_init(&vstr, 8);
    tv_obj_t stack = TV_OBJ_ABSENT; // the enclosing containers, created at the first nesting
    tv_obj_t stack_top = TV_OBJ_ABSENT; // the innermost open container
    const tv_obj_type_t *stack_top_type = nullptr;
    tv_obj_t stack_key = TV_OBJ_ABSENT; // a dict's key waiting for its value
    tv_obj_t result = TV_OBJ_ABSENT;
    json_next(s);
    while (result == TV_OBJ_ABSENT) {
        if (s->pending) {
            s->pending = false;
            json_next(s);
        }
        int c = s->cur;
        if (c == JSON_END) {
            json_syntax_error(); // no value, or containers still open
        }
        tv_obj_t next;
        bool enter = false;
        switch (c) {
            case ',':
            case ':':
            case ' ':
            case '\t':
            case '\n':
            case '\r':
                json_next(s);
                continue;
            case 'n':
                json_expect(s, "ull");
                next = tv_const_none;
                break;
            case 'f':
                json_expect(s, "alse");
                next = tv_const_false;
                break;
            case 't':
                json_expect(s, "rue");
                next = tv_const_true;
                break;
            case '"':
                next = json_read_string(s, &vstr);
                break;
            case '-':
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                next = json_read_number(s, &vstr);
                break;
            case '[':
                s->pending = true;
                next = tv_obj_new_list(0, nullptr);
                enter = true;
                break;
            case '{':
                s->pending = true;
                next = tv_obj_new_dict(0);
                enter = true;
                break;
            case ']':
            case '}': {
                s->pending = true; // a finished value is not read past
                // Either bracket closes the innermost container; a dict
                // closed between a key and its value is an error.
                if (stack_top == TV_OBJ_ABSENT || stack_key != TV_OBJ_ABSENT) {
                    json_syntax_error();
                }
                size_t depth = stack == TV_OBJ_ABSENT ? 0 : tv_obj_to_ptr<tv_obj_list_t>(stack)->len;
                if (depth == 0) {
                    result = stack_top;
                } else {
                    stack_top = tv_obj_list_pop(stack, tv_obj_new_small_int(-1));
                    stack_top_type = tv_obj_get_type(stack_top);
                }
                continue;
            }
            default:
                json_syntax_error();
        }
        if (stack_top == TV_OBJ_ABSENT) {
            if (!enter) {
                result = next; // a scalar at the top level is the whole value
                break;
            }
            stack_top = next;
            stack_top_type = tv_obj_get_type(next);
            continue;
        }
        if (stack_top_type == &tv_type_list) {
            tv_obj_list_append(stack_top, next);
        } else if (stack_key == TV_OBJ_ABSENT) {
            if (enter) {
                json_syntax_error(); // a container cannot be a key
            }
            stack_key = next;
        } else {
            tv_obj_dict_store(stack_top, stack_key, next);
            stack_key = TV_OBJ_ABSENT;
        }
        if (enter) {
            if (stack == TV_OBJ_ABSENT) {
                stack = tv_obj_new_list(1, &stack_top);
            } else {
                tv_obj_list_append(stack, stack_top);
            }
            stack_top = next;
            stack_top_type = tv_obj_get_type(next);
        }
    }
    if (!return_first_json) {
        if (s->pending) {
            json_next(s);
        }
        while (is_json_space(s->cur)) {
            json_next(s);
        }
        if (s->cur != JSON_END) {
            json_syntax_error();
        }
    }
    vstr_clear(&vstr);
    return result;
}

static tv_obj_t mod_json_load(tv_obj_t stream_in) {
    json_stream_t s = {};
    s.source = stream_in;
    const tv_stream_p_t *stream = tv_get_stream(stream_in);
    if (stream != nullptr && stream->read != nullptr) {
        s.read = stream->read;
    } else {
        tv_load_method(stream_in, TV_QSTR_readinto, s.readinto);
        s.readinto[2] = tv_obj_new_bytearray_of_zeros(JSON_CHUNK);
    }
    return _mod_json_load(&s, true);
}
static TV_DEFINE_CONST_FUN_OBJ_1(mod_json_load_obj, mod_json_load);

static tv_obj_t mod_json_loads(tv_obj_t text_in) {
    tv_buffer_info_t bufinfo;
    tv_get_buffer_raise(text_in, &bufinfo, TV_BUFFER_READ);
    json_stream_t s = {};
    s.source = text_in;
    s.buf = (const byte *)bufinfo.buf;
    s.len = bufinfo.len;
    return _mod_json_load(&s, false);
}
static TV_DEFINE_CONST_FUN_OBJ_1(mod_json_loads_obj, mod_json_loads);

static constinit const tv_rom_map_elem_t json_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_json)},
    {TV_ROM_QSTR(TV_QSTR_dump), TV_ROM_PTR(&mod_json_dump_obj)},
    {TV_ROM_QSTR(TV_QSTR_dumps), TV_ROM_PTR(&mod_json_dumps_obj)},
    {TV_ROM_QSTR(TV_QSTR_load), TV_ROM_PTR(&mod_json_load_obj)},
    {TV_ROM_QSTR(TV_QSTR_loads), TV_ROM_PTR(&mod_json_loads_obj)},
};
TV_DEFINE_CONST_DICT(json_module_globals, json_module_globals_table);
