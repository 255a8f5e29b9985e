// The time module: monotonic clocks, sleep, the struct_time named tuple and
// the calendar conversions localtime and mktime. The board has no real-time
// clock, so time() and localtime() without an argument raise.
#include "shared-module/time/__init__.h"

#include "shared-bindings/library_modules.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared/timeutils/timeutils.h"

// struct_time: a constant named-tuple type record. tv_obj_namedtuple_type_t
// ends in a flexible array, so this record repeats its layout with room for
// the nine field names.
struct time_struct_time_type_t {
    // The members from here to fields are read through a tv_obj_namedtuple_type_t pointer, so
    // their order and types must follow that struct exactly.
    tv_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    // Each entry is a one-based position in slots, or 0 where the type has no such slot. In the
    // record below, binary_op holds 4 and the fourth slot is tv_obj_namedtuple_binary_op, while
    // call holds 0.
    uint8_t slot_index[TV_TYPE_NUM_SLOTS];
    tv_type_slot_t slots[TV_NAMEDTUPLE_NUM_SLOTS];
    size_t n_fields;
    qstr fields[9];
};
// If one of these offsets drifted, the named-tuple functions would read slots or field names from
// the wrong place, so a mismatch stops the build.
static_assert(offsetof(time_struct_time_type_t, slots) == offsetof(tv_obj_namedtuple_type_t, slots) &&
              offsetof(time_struct_time_type_t, n_fields) == offsetof(tv_obj_namedtuple_type_t, n_fields) &&
              offsetof(time_struct_time_type_t, fields) == offsetof(tv_obj_namedtuple_type_t, fields));

// Slot order: make_new, print, call, unary_op, binary_op, attr, subscr,
// iter, buffer, protocol, parent, locals_dict.
static constinit const time_struct_time_type_t time_struct_time_type = {
    .base = {&tv_type_type},
    .flags = TV_TYPE_FLAG_EQ_ANY_OPERAND,
    .name = TV_QSTR_struct_time,
    .slot_index = {1, 2, 0, 3, 4, 5, 6, 7, 0, 0, 8, 9},
    .slots = {{.make_new = tv_obj_namedtuple_make_new},
              {.print = tv_obj_namedtuple_print},
              {.unary_op = tv_obj_namedtuple_unary_op},
              {.binary_op = tv_obj_namedtuple_binary_op},
              {.attr = tv_obj_namedtuple_attr},
              {.subscr = tv_obj_tuple_subscr},
              {.getiter = tv_obj_tuple_getiter},
              {.parent = &tv_type_tuple},
              {.locals_dict = &tv_obj_tuple_locals_dict}},
    .n_fields = 9,
    .fields = {TV_QSTR_tm_year, TV_QSTR_tm_mon, TV_QSTR_tm_mday, TV_QSTR_tm_hour, TV_QSTR_tm_min, TV_QSTR_tm_sec,
               TV_QSTR_tm_wday, TV_QSTR_tm_yday, TV_QSTR_tm_isdst},
};

static const tv_obj_type_t *struct_time_type() {
    return reinterpret_cast<const tv_obj_type_t *>(&time_struct_time_type);
}

// The millisecond count becomes a float before the division, so the fraction survives: 1500 gives
// 1.5. As the count grows, a float's steps get coarser; monotonic_ns stays in integers.
static tv_obj_t time_monotonic() {
    return tv_obj_new_float((tv_float_t)common_hal_time_monotonic_ms() / 1000.0f);
}
static TV_DEFINE_CONST_FUN_OBJ_0(time_monotonic_obj, time_monotonic);

// Rounds to the nearest millisecond by adding 0.5 and truncating: 0.0016 s becomes 2.1 and then 2
// ms. Truncation goes toward zero, so -0.001 becomes -0.5 and then 0, which is accepted, while
// -0.002 becomes -1.5 and then -1, which is refused.
static tv_obj_t time_sleep(tv_obj_t seconds_in) {
    tv_float_t seconds = tv_obj_get_float(seconds_in);
    tv_float_t ms_float = seconds * 1000.0f + 0.5f;
    tv_int_t ms;
    // NaN is the one value unequal to itself. It needs its own test because it fails both
    // comparisons below and would reach the cast, and converting a float that does not fit the
    // integer type is undefined.
    if (ms_float != ms_float) {
        ms = -1; // NaN: no valid duration
    } else if (ms_float >= 2147483647.0f) {
        ms = 2147483647; // longer than anyone waits; Ctrl-C still ends it
    } else if (ms_float <= -2147483648.0f) {
        ms = -1;
    } else {
        ms = (tv_int_t)ms_float;
    }
    // All refused inputs arrive here as a negative number, so one check covers them and the
    // unsigned cast that follows keeps the value.
    tv_arg_validate_int_min(ms, 0, TV_QSTR_seconds);
    common_hal_time_delay_ms((uint32_t)ms);
    return tv_const_none;
}
static TV_DEFINE_CONST_FUN_OBJ_1(time_sleep_obj, time_sleep);

// Being marked as not returning lets time_time end without a return value and lets time_localtime
// read args[0] after its check.
TV_NORETURN static void raise_no_rtc() {
    tv_raise_RuntimeError(TV_ERROR_TEXT("RTC is not supported on this board"));
}

static tv_obj_t struct_time_from_tm(const timeutils_struct_time_t *tm) {
    // The order must match the fields table of time_struct_time_type, since the values are passed
    // by position. The closing -1 is tm_isdst, the usual mark for daylight saving time not being
    // known.
    tv_obj_t items[9] = {
        tv_obj_new_small_int(tm->tm_year), tv_obj_new_small_int(tm->tm_mon),  tv_obj_new_small_int(tm->tm_mday),
        tv_obj_new_small_int(tm->tm_hour), tv_obj_new_small_int(tm->tm_min),  tv_obj_new_small_int(tm->tm_sec),
        tv_obj_new_small_int(tm->tm_wday), tv_obj_new_small_int(tm->tm_yday), tv_obj_new_small_int(-1),
    };
    return tv_obj_namedtuple_make_new(struct_time_type(), 9, 0, items);
}

static tv_obj_t time_localtime(size_t n_args, const tv_obj_t *args) {
    if (n_args == 0 || args[0] == tv_const_none) {
        raise_no_rtc();
    }
    // From here secs_in is brought to an integer object, which may be wider than a machine word.
    // That is why the range test goes through tv_binary_op and not through a C comparison.
    tv_obj_t secs_in = args[0];
    if (tv_obj_is_float(secs_in)) {
        secs_in = tv_obj_new_int_from_float(tv_obj_float_get(secs_in));
    } else if (!tv_obj_is_small_int(secs_in) && !tv_obj_is_int_object(secs_in)) {
        secs_in = tv_obj_new_int(tv_obj_get_int(secs_in)); // a bool, or the TypeError
    }
    // Anything before 2000 is refused; values beyond 32 bits would not
    // fit the calendar's unsigned seconds.
    if (tv_obj_is_true(tv_binary_op(TV_BINARY_OP_LESS_EQUAL, secs_in, tv_obj_new_small_int(946684799))) ||
        tv_obj_is_true(tv_binary_op(TV_BINARY_OP_MORE, secs_in, tv_obj_new_int_from_uint(0xFFFFFFFFu)))) {
        // The first accepted value is 946684800, the start of 2000 in UTC, and the last is
        // 4294967295, in February 2106.
        tv_raise_OverflowError_varg(TV_ERROR_TEXT("timestamp out of range for platform time_t"));
    }
    // The range check has already run, so the truncation loses nothing. Where tv_int_t has 32
    // bits, values above 2147483647 come back negative and the cast restores them.
    uint32_t secs = (uint32_t)tv_obj_get_int_truncated(secs_in);
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(secs, &tm);
    return struct_time_from_tm(&tm);
}
static TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(time_localtime_obj, 0, 1, time_localtime);

static tv_obj_t time_mktime(tv_obj_t t) {
    if (!tv_obj_is_exact_type(t, &tv_type_tuple) && !tv_obj_is_exact_type(t, struct_time_type())) {
        tv_arg_validate_type(t, &tv_type_tuple, TV_QSTR_value); // raises the type error
    }
    size_t len;
    tv_obj_t *items;
    tv_obj_get_array(t, &len, &items);
    // The length must be settled before items is indexed.
    if (len != 9) {
        tv_raise_TypeError_varg(TV_ERROR_TEXT("function takes %d positional arguments but %d were given"), 9,
                                (int)len);
    }
    tv_int_t year = tv_obj_get_int(items[0]);
    if (year < 2000) {
        tv_raise_OverflowError_varg(TV_ERROR_TEXT("%q out of range"), (qstr)TV_QSTR_tm_year);
    }
    // Fields far outside their ranges would overflow the carrying; they are
    // refused the same way.
    tv_int_t fields[6];
    fields[0] = year;
    // The same index picks the item and its name in the type record, so a bad items[3] is reported
    // as tm_hour. The year at index 0 has been read already.
    for (size_t i = 1; i < 6; i++) {
        fields[i] = tv_obj_get_int(items[i]);
        if (fields[i] < -10000000 || fields[i] > 10000000) {
            tv_raise_OverflowError_varg(TV_ERROR_TEXT("%q out of range"),
                                        (qstr)time_struct_time_type.fields[i]);
        }
    }
    // Tested after the loop, so for the year 2100 with a non-integer month the error concerns the
    // month.
    if (year > 2099) {
        tv_raise_OverflowError_varg(TV_ERROR_TEXT("%q out of range"), (qstr)TV_QSTR_tm_year);
    }
    // The result needs the unsigned constructor: the last second of 2099 is 4102444799, beyond a
    // signed 32-bit integer.
    return tv_obj_new_int_from_uint(
        timeutils_mktime_1970(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]));
}
static TV_DEFINE_CONST_FUN_OBJ_1(time_mktime_obj, time_mktime);

static tv_obj_t time_time() {
    raise_no_rtc();
}
static TV_DEFINE_CONST_FUN_OBJ_0(time_time_obj, time_time);

// Nanoseconds outgrow 32 bits after about 4.3 seconds, hence the constructor for 64-bit values.
static tv_obj_t time_monotonic_ns() {
    return tv_obj_new_int_from_ull(common_hal_time_monotonic_ns());
}
static TV_DEFINE_CONST_FUN_OBJ_0(time_monotonic_ns_obj, time_monotonic_ns);

static constinit const tv_rom_map_elem_t time_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_time)},
    {TV_ROM_QSTR(TV_QSTR_monotonic), TV_ROM_PTR(&time_monotonic_obj)},
    {TV_ROM_QSTR(TV_QSTR_sleep), TV_ROM_PTR(&time_sleep_obj)},
    {TV_ROM_QSTR(TV_QSTR_struct_time), TV_ROM_PTR(&time_struct_time_type)},
    {TV_ROM_QSTR(TV_QSTR_localtime), TV_ROM_PTR(&time_localtime_obj)},
    {TV_ROM_QSTR(TV_QSTR_mktime), TV_ROM_PTR(&time_mktime_obj)},
    {TV_ROM_QSTR(TV_QSTR_time), TV_ROM_PTR(&time_time_obj)},
    {TV_ROM_QSTR(TV_QSTR_monotonic_ns), TV_ROM_PTR(&time_monotonic_ns_obj)},
};
TV_DEFINE_CONST_DICT(time_module_globals, time_module_globals_table);
