// Writing compiled module files: the host tool tvy-cross compiles a module
// with this firmware's compiler and hands the result here. Fixed qstrs are
// written as their numbers, every other qstr and every constant as text,
// so that the loader rebuilds them exactly (floats with nine significant
// digits, which any single-precision value needs to come back unchanged).
#include <stdio.h>
#include <string.h>

#include "py/objcomplex.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/persistentcode.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/vstr.h"

static void put_bytes(const tv_print_t *out, const void *data, size_t len) {
    out->print_strn(out->data, (const char *)data, len);
}

static void put_uint(const tv_print_t *out, size_t v) {
    uint8_t buf[8];
    size_t n = tv_encode_uint(buf, v);
    put_bytes(out, buf, n);
}

// A length, the bytes, and (for texts the loader hands on as C strings) a
// terminating zero.
static void put_text(const tv_print_t *out, const void *data, size_t len, bool with_nul) {
    put_uint(out, len);
    put_bytes(out, data, len);
    if (with_nul) {
        put_bytes(out, "", 1);
    }
}

static void save_qstr(const tv_print_t *out, qstr q) {
    if (q < tv_qstr_const_pool_static.len) {
        put_uint(out, (q << 1) | 1);
        return;
    }
    size_t len;
    const byte *text = qstr_data(q, &len);
    put_uint(out, len << 1);
    put_bytes(out, text, len);
    put_bytes(out, "", 1);
}

// A float as the shortest "%.9g" text, which reads back to the same
// single-precision value; infinities and NaN in the words the parser knows.
static void format_float(char *buf, size_t size, float f) {
    snprintf(buf, size, "%.9g", (double)f);
}

static void save_obj(const tv_print_t *out, tv_obj_t o) {
    uint8_t kind;
    if (o == tv_const_none || o == tv_const_false || o == tv_const_true) {
        kind = o == tv_const_none ? TV_TVY_OBJ_NONE : o == tv_const_false ? TV_TVY_OBJ_FALSE : TV_TVY_OBJ_TRUE;
        put_bytes(out, &kind, 1);
    } else if (o == tv_obj_from_ptr(&tv_const_ellipsis_obj)) {
        kind = TV_TVY_OBJ_ELLIPSIS;
        put_bytes(out, &kind, 1);
    } else if (tv_obj_is_str(o) || tv_obj_is_bytes(o)) {
        kind = tv_obj_is_str(o) ? TV_TVY_OBJ_STR : TV_TVY_OBJ_BYTES;
        put_bytes(out, &kind, 1);
        size_t len;
        const byte *data = tv_obj_str_get_data(o, &len);
        put_text(out, data, len, true);
    } else if (tv_obj_is_small_int(o) || tv_obj_is_int_object(o)) {
        kind = TV_TVY_OBJ_INT;
        put_bytes(out, &kind, 1);
        vstr_t text;
        tv_print_t print;
        vstr_init_print(&text, 16, &print);
        tv_obj_print_helper(&print, o, PRINT_REPR);
        put_text(out, text.buf, text.len, false);
        vstr_clear(&text);
    } else if (tv_obj_is_float(o)) {
        kind = TV_TVY_OBJ_FLOAT;
        put_bytes(out, &kind, 1);
        char buf[32];
        format_float(buf, sizeof(buf), tv_obj_float_get(o));
        put_text(out, buf, strlen(buf), false);
    } else if (tv_obj_is_exact_type(o, &tv_type_complex)) {
        kind = TV_TVY_OBJ_COMPLEX;
        put_bytes(out, &kind, 1);
        tv_float_t real, imag;
        tv_obj_complex_get(o, &real, &imag);
        char re[32], im[32], buf[72];
        format_float(re, sizeof(re), real);
        format_float(im, sizeof(im), imag);
        // "re+imj"; a negative or NaN imaginary part brings its own sign.
        snprintf(buf, sizeof(buf), "%s%s%sj", re, (im[0] == '-' || im[0] == '+') ? "" : "+", im);
        put_text(out, buf, strlen(buf), false);
    } else if (tv_obj_is_exact_type(o, &tv_type_tuple)) {
        kind = TV_TVY_OBJ_TUPLE;
        put_bytes(out, &kind, 1);
        const tv_obj_tuple_t *t = tv_obj_to_ptr<const tv_obj_tuple_t>(o);
        put_uint(out, t->len);
        for (size_t i = 0; i < t->len; i++) {
            save_obj(out, t->items[i]);
        }
    } else {
        tv_raise_ValueError_varg(TV_ERROR_TEXT("can't save constant of type '%q'"),
                                 (qstr)tv_obj_get_type(o)->name);
    }
}

static void save_raw_code(const tv_print_t *out, const tv_raw_code_t *rc) {
    if (rc->kind != TV_CODE_BYTECODE) {
        tv_raise_ValueError(TV_ERROR_TEXT("can only save bytecode"));
    }
    bool has_children = rc->n_children > 0;
    put_uint(out, ((size_t)rc->fun_data_len << 3) | (has_children ? 4 : 0));
    put_bytes(out, rc->fun_data, rc->fun_data_len);
    if (has_children) {
        put_uint(out, rc->n_children);
        for (size_t i = 0; i < rc->n_children; i++) {
            save_raw_code(out, rc->children[i]);
        }
    }
}

void tv_raw_code_save(const tv_raw_code_t *rc, const tv_module_constants_t *constants, const tv_print_t *out) {
    const uint8_t header[4] = {TV_TVY_MAGIC, TV_TVY_VERSION, 0, TV_TVY_SMALL_INT_BITS};
    put_bytes(out, header, sizeof(header));
    put_uint(out, constants->n_qstr);
    put_uint(out, constants->n_obj);
    for (size_t i = 0; i < constants->n_qstr; i++) {
        save_qstr(out, constants->qstr_table[i]);
    }
    for (size_t i = 0; i < constants->n_obj; i++) {
        save_obj(out, constants->obj_table[i]);
    }
    save_raw_code(out, rc);
}
