// The int type's methods: bit_length, and the conversions to and from bytes
// in either byte order (to_bytes, the class method from_bytes). Small
// integers are put in a stack temporary so that one path through the digit
// library of py/mpz.h serves both forms.
#include <string.h>

#include "py/argcheck.h"
#include "py/map.h"
#include "py/mpz.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmethodwrap.h"
#include "py/objstr.h"
#include "py/vstr.h"

// self is a small integer, an int object or a bool.
static tv_obj_t int_bit_length(tv_obj_t self_in) {
    if (!tv_obj_is_int_object(self_in)) {
        tv_int_t v = tv_obj_get_int(self_in);
        tv_uint_t magnitude = v < 0 ? (tv_uint_t)0 - (tv_uint_t)v : (tv_uint_t)v;
        return tv_obj_new_small_int(magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude));
    }
    return tv_obj_new_int_from_uint(mpz_bit_length(&tv_obj_to_ptr<tv_obj_int_t>(self_in)->mpz));
}
TV_DEFINE_CONST_FUN_OBJ_1(int_bit_length_obj, int_bit_length);

// True for "big", false for "little"; ValueError "Invalid byteorder" for
// anything else. An omitted argument means "big".
static bool byteorder_is_big(tv_obj_t order) {
    if (order == TV_OBJ_ABSENT) {
        return true;
    }
    if (tv_obj_is_str(order)) {
        size_t len;
        const byte *text = tv_obj_str_get_data_no_check(order, &len);
        if (len == 3 && memcmp(text, "big", 3) == 0) {
            return true;
        }
        if (len == 6 && memcmp(text, "little", 6) == 0) {
            return false;
        }
    }
    tv_raise_ValueError_varg(TV_ERROR_TEXT("Invalid %q"), TV_QSTR_byteorder);
}

enum { ARG_length, ARG_byteorder, ARG_signed };

// to_bytes(length=1, byteorder="big", *, signed=False)
static tv_obj_t int_to_bytes(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    static constexpr tv_arg_t allowed[] = {
        {TV_QSTR_length, TV_ARG_INT, {.u_int = 1}},
        {TV_QSTR_byteorder, TV_ARG_OBJ, {.u_obj = TV_OBJ_ABSENT}},
        {TV_QSTR_signed, TV_ARG_BOOL | TV_ARG_KW_ONLY, {.u_bool = false}},
    };
    tv_arg_val_t vals[TV_ARRAY_SIZE(allowed)];
    tv_arg_parse_all(n_args - 1, args + 1, kw_args, TV_ARRAY_SIZE(allowed), allowed, vals);
    tv_obj_t self_in = args[0];
    tv_int_t length = vals[ARG_length].u_int;
    if (length < 0) {
        tv_raise(tv_obj_new_exception(&tv_type_ValueError));
    }
    bool big_endian = byteorder_is_big(vals[ARG_byteorder].u_obj);

    mpz_t temp;
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *z;
    if (tv_obj_is_int_object(self_in)) {
        z = &tv_obj_to_ptr<tv_obj_int_t>(self_in)->mpz;
    } else {
        mpz_init_fixed_from_int(&temp, dig, MPZ_NUM_DIG_FOR_INT, tv_obj_get_int(self_in));
        z = &temp;
    }
    vstr_t vstr;
    vstr_init_len(&vstr, (size_t)length);
    if (!mpz_as_bytes(z, big_endian, vals[ARG_signed].u_bool, (size_t)length, (uint8_t *)vstr.buf)) {
        tv_raise_OverflowError_varg(TV_ERROR_TEXT("value must fit in %d byte(s)"), (int)length);
    }
    return tv_obj_new_bytes_from_vstr(&vstr);
}
TV_DEFINE_CONST_FUN_OBJ_KW(int_to_bytes_obj, 1, int_to_bytes);

// from_bytes(bytes, byteorder="big", *, signed=False), called with the class
// first. Values below 2^30 are built in a machine word.
static tv_obj_t int_from_bytes(size_t n_args, const tv_obj_t *args, tv_map_t *kw_args) {
    static constexpr tv_arg_t allowed[] = {
        {TV_QSTR_bytes, TV_ARG_OBJ | TV_ARG_REQUIRED, {.u_obj = TV_OBJ_ABSENT}},
        {TV_QSTR_byteorder, TV_ARG_OBJ, {.u_obj = TV_OBJ_ABSENT}},
        {TV_QSTR_signed, TV_ARG_BOOL | TV_ARG_KW_ONLY, {.u_bool = false}},
    };
    enum { ARG_bytes_in, ARG_order, ARG_is_signed };
    tv_arg_val_t vals[TV_ARRAY_SIZE(allowed)];
    tv_arg_parse_all(n_args - 1, args + 1, kw_args, TV_ARRAY_SIZE(allowed), allowed, vals);
    if (vals[ARG_is_signed].u_bool) {
        tv_raise_NotImplementedError_varg(TV_ERROR_TEXT("%q=%q"), TV_QSTR_signed, TV_QSTR_True);
    }
    tv_buffer_info_t bufinfo;
    tv_get_buffer_raise(vals[ARG_bytes_in].u_obj, &bufinfo, TV_BUFFER_READ);
    bool big_endian = byteorder_is_big(vals[ARG_order].u_obj);
    const uint8_t *buf = (const uint8_t *)bufinfo.buf;
    tv_uint_t value = 0;
    for (size_t i = 0; i < bufinfo.len; i++) {
        uint8_t b = big_endian ? buf[i] : buf[bufinfo.len - 1 - i];
        if (value >= ((tv_uint_t)1 << 22)) { // one more byte could pass 2^30
            tv_obj_int_t *o = tv_obj_malloc(tv_obj_int_t, &tv_type_int);
            mpz_init_zero(&o->mpz);
            mpz_set_from_bytes(&o->mpz, big_endian, bufinfo.len, buf);
            return tv_obj_from_ptr(o); // at least 2^30: never a small integer
        }
        value = (value << 8) | b;
    }
    return tv_obj_new_int_from_uint(value);
}
TV_DEFINE_CONST_FUN_OBJ_KW(int_from_bytes_obj, 1, int_from_bytes);

static constinit const tv_rom_static_class_method_t int_from_bytes_classmethod = {
    {&tv_type_classmethod}, TV_ROM_PTR(&int_from_bytes_obj)};

static constinit const tv_rom_map_elem_t int_locals_table[] = {
    {TV_ROM_QSTR(TV_QSTR_bit_length), TV_ROM_PTR(&int_bit_length_obj)},
    {TV_ROM_QSTR(TV_QSTR_from_bytes), TV_ROM_PTR(&int_from_bytes_classmethod)},
    {TV_ROM_QSTR(TV_QSTR_to_bytes), TV_ROM_PTR(&int_to_bytes_obj)},
};
TV_DEFINE_CONST_DICT(tv_obj_int_locals_dict, int_locals_table);
