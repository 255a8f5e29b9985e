// The random module's Python interface: argument rules for seed, getrandbits,
// randrange, randint, choice, random and uniform over the generator in
// shared-module/random/.
#include "shared-module/random/__init__.h"

#include "shared-bindings/library_modules.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/runtime.h"

static tv_obj_t random_seed(tv_obj_t seed_in) {
    shared_modules_random_seed((tv_uint_t)tv_obj_get_int_truncated(seed_in));
    return tv_const_none;
}
static TV_DEFINE_CONST_FUN_OBJ_1(random_seed_obj, random_seed);

static tv_obj_t random_getrandbits(tv_obj_t num_in) {
    tv_int_t n = tv_obj_get_int(num_in);
    if (n < 0 || n > 32) {
        tv_raise_msg(&tv_type_ValueError, nullptr);
    }
    if (n == 0) {
        return tv_obj_new_small_int(0);
    }
    return tv_obj_new_int_from_uint(shared_modules_random_getrandbits((uint8_t)n));
}
static TV_DEFINE_CONST_FUN_OBJ_1(random_getrandbits_obj, random_getrandbits);

static tv_obj_t random_randrange(size_t n_args, const tv_obj_t *args) {
    tv_int_t start = 0;
    tv_int_t stop;
    tv_int_t step = 1;
    if (n_args == 1) {
        stop = tv_obj_get_int(args[0]);
    } else {
        start = tv_obj_get_int(args[0]);
        stop = tv_obj_get_int(args[1]);
    }
    if (n_args < 3) {
        if (start >= stop) {
            tv_raise_ValueError(TV_ERROR_TEXT("stop not reachable from start"));
        }
    } else {
        step = tv_obj_get_int(args[2]);
        if (step == 0) {
            tv_raise_ValueError_varg(TV_ERROR_TEXT("%q step cannot be zero"), (qstr)TV_QSTR_randrange);
        }
        int64_t span = (int64_t)stop - start;
        int64_t count = step > 0 ? (span + step - 1) / step : (span + step + 1) / step;
        if (count <= 0) {
            tv_raise_ValueError(TV_ERROR_TEXT("invalid step"));
        }
    }
    return tv_obj_new_int(shared_modules_random_randrange(start, stop, step));
}
static TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_randrange_obj, 1, 3, random_randrange);

static tv_obj_t random_randint(tv_obj_t a_in, tv_obj_t b_in) {
    tv_int_t a = tv_obj_get_int(a_in);
    tv_int_t b = tv_obj_get_int(b_in);
    if (b < a) {
        tv_raise_msg(&tv_type_ValueError, nullptr);
    }
    if (b == TV_SMALL_INT_MAX * 2 + 1) { // b + 1 would overflow the machine word
        return tv_obj_new_int(shared_modules_random_randrange(a - 1, b, 1) + 1);
    }
    return tv_obj_new_int(shared_modules_random_randrange(a, b + 1, 1));
}
static TV_DEFINE_CONST_FUN_OBJ_2(random_randint_obj, random_randint);

static tv_obj_t random_choice(tv_obj_t seq) {
    tv_int_t len = tv_obj_get_int(tv_obj_len(seq));
    if (len == 0) {
        tv_raise_IndexError(TV_ERROR_TEXT("empty sequence"));
    }
    tv_obj_t index = tv_obj_new_int(shared_modules_random_randrange(0, len, 1));
    return tv_obj_subscr(seq, index, TV_OBJ_MARKER);
}
static TV_DEFINE_CONST_FUN_OBJ_1(random_choice_obj, random_choice);

static tv_obj_t random_random() {
    return tv_obj_new_float(shared_modules_random_random());
}
static TV_DEFINE_CONST_FUN_OBJ_0(random_random_obj, random_random);

static tv_obj_t random_uniform(tv_obj_t a_in, tv_obj_t b_in) {
    return tv_obj_new_float(shared_modules_random_uniform(tv_obj_get_float(a_in), tv_obj_get_float(b_in)));
}
static TV_DEFINE_CONST_FUN_OBJ_2(random_uniform_obj, random_uniform);

static constinit const tv_rom_map_elem_t random_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_random)},
    {TV_ROM_QSTR(TV_QSTR_seed), TV_ROM_PTR(&random_seed_obj)},
    {TV_ROM_QSTR(TV_QSTR_getrandbits), TV_ROM_PTR(&random_getrandbits_obj)},
    {TV_ROM_QSTR(TV_QSTR_randrange), TV_ROM_PTR(&random_randrange_obj)},
    {TV_ROM_QSTR(TV_QSTR_randint), TV_ROM_PTR(&random_randint_obj)},
    {TV_ROM_QSTR(TV_QSTR_choice), TV_ROM_PTR(&random_choice_obj)},
    {TV_ROM_QSTR(TV_QSTR_random), TV_ROM_PTR(&random_random_obj)},
    {TV_ROM_QSTR(TV_QSTR_uniform), TV_ROM_PTR(&random_uniform_obj)},
};
TV_DEFINE_CONST_DICT(random_module_globals, random_module_globals_table);
