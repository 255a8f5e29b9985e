// The sys module: a constant table (version texts, the implementation
// record, the constant maxsize integer, exit, the console streams) plus the
// attributes that live in the VM state: argv and modules by address, and
// path, which module attribute access reaches through sys_mutable_keys so
// that it alone can be replaced or deleted.
#include "py/modsys.h"

#include "py/builtin_print.h"
#include "py/objint.h"
#include "py/objnamedtuple.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/version.h"
#include "shared/runtime/sys_stdio.h"

namespace {

// A tuple laid out as constant data: the header of tv_obj_tuple_t and N
// words (an attribute tuple keeps its field-name table in one more word).
template <size_t N>
struct rom_tuple_t {
    tv_obj_base_t base;
    size_t len;
    tv_rom_obj_t items[N];
};
static_assert(sizeof(rom_tuple_t<3>) == sizeof(tv_obj_tuple_t) + 3 * sizeof(tv_obj_t));

// sys.version: "3.4.0; Ferrolite <version> on <yyyy-mm-dd>", and the
// machine text, both as byte arrays so that constant str records can
// point at them.
constexpr fl_build_date_t build_date = fl_build_date_from(__DATE__);
constexpr const char version_head[] = "3.4.0; Ferrolite " FL_VERSION_TEXT " on ";
constexpr const char machine_text[] = "nRF54H20 DK with nrf54h20";
struct version_text_t {
    byte text[sizeof(version_head) + 10];
    size_t len;
};
constexpr version_text_t make_version_text() {
    version_text_t v{};
    size_t n = 0;
    for (size_t i = 0; version_head[i] != '\0'; i++) {
        v.text[n++] = (byte)version_head[i];
    }
    for (size_t i = 0; build_date.text[i] != '\0'; i++) {
        v.text[n++] = (byte)build_date.text[i];
    }
    v.text[n] = 0;
    v.len = n;
    return v;
}
constinit const version_text_t version_text = make_version_text();

struct machine_bytes_t {
    byte text[sizeof(machine_text)];
};
constexpr machine_bytes_t make_machine_bytes() {
    machine_bytes_t m{};
    for (size_t i = 0; i < sizeof(machine_text); i++) {
        m.text[i] = (byte)machine_text[i];
    }
    return m;
}
constinit const machine_bytes_t machine_bytes = make_machine_bytes();

} // namespace

static constinit const tv_obj_str_t sys_version_obj = {{&tv_type_str}, 0, version_text.len, version_text.text};

static constinit const rom_tuple_t<3> sys_version_info_obj = {
    {&tv_type_tuple}, 3, {TV_ROM_INT(3), TV_ROM_INT(4), TV_ROM_INT(0)}};

static constinit const rom_tuple_t<4> sys_implementation_version_obj = {
    {&tv_type_tuple},
    4,
    {TV_ROM_INT(FL_VERSION_MAJOR), TV_ROM_INT(FL_VERSION_MINOR), TV_ROM_INT(FL_VERSION_MICRO), TV_ROM_QSTR(TV_QSTR_)}};

static constexpr qstr sys_implementation_fields[] = {TV_QSTR_name, TV_QSTR_version, TV_QSTR__machine, TV_QSTR__tvy};

static constinit const tv_obj_str_t sys_machine_obj = {
    {&tv_type_str}, 0, sizeof(machine_text) - 1, machine_bytes.text};

// The compiled-module format this firmware loads: version 6, sub-version 3
// in the second byte, no native-code architecture.
static constexpr tv_int_t sys_tvy_format = 6 + 3 * 256;

static constinit const rom_tuple_t<5> sys_implementation_obj = {
    {&tv_type_attrtuple},
    4,
    {TV_ROM_QSTR(TV_QSTR_ferrolite), TV_ROM_PTR(&sys_implementation_version_obj), TV_ROM_PTR(&sys_machine_obj),
     TV_ROM_INT(sys_tvy_format), TV_ROM_PTR(sys_implementation_fields)}};

// 2**31 - 1 does not fit a small integer: a constant int object over two
// fixed digits.
static mpz_dig_t sys_maxsize_digits[2] = {0xffff, 0x7fff};
static constinit const tv_obj_int_t sys_maxsize_obj = {{&tv_type_int}, {0, 1, 2, 2, sys_maxsize_digits}};

TV_NORETURN void tv_sys_exit(tv_obj_t arg) {
    if (arg == TV_OBJ_ABSENT) {
        tv_raise(tv_obj_new_exception(&tv_type_SystemExit));
    }
    tv_raise(tv_obj_new_exception_arg1(&tv_type_SystemExit, arg));
}

static tv_obj_t sys_exit(size_t n_args, const tv_obj_t *args) {
    tv_sys_exit(n_args == 0 ? TV_OBJ_ABSENT : args[0]);
}
TV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_exit_obj, 0, 1, sys_exit);


const qstr sys_mutable_keys[] = {TV_QSTR_path, TV_QSTRnull};

static constinit const tv_rom_map_elem_t sys_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_sys)},
    {TV_ROM_QSTR(TV_QSTR_argv), TV_ROM_PTR(&tv_state_ctx.roots.tv_sys_argv_obj)},
    {TV_ROM_QSTR(TV_QSTR_version), TV_ROM_PTR(&sys_version_obj)},
    {TV_ROM_QSTR(TV_QSTR_version_info), TV_ROM_PTR(&sys_version_info_obj)},
    {TV_ROM_QSTR(TV_QSTR_implementation), TV_ROM_PTR(&sys_implementation_obj)},
    {TV_ROM_QSTR(TV_QSTR_platform), TV_ROM_QSTR(TV_QSTR_Zephyr)},
    {TV_ROM_QSTR(TV_QSTR_byteorder), TV_ROM_QSTR(TV_QSTR_little)},
    {TV_ROM_QSTR(TV_QSTR_maxsize), TV_ROM_PTR(&sys_maxsize_obj)},
    {TV_ROM_QSTR(TV_QSTR_exit), TV_ROM_PTR(&sys_exit_obj)},
    {TV_ROM_QSTR(TV_QSTR_stdin), TV_ROM_PTR(&tv_sys_stdin_obj)},
    {TV_ROM_QSTR(TV_QSTR_stdout), TV_ROM_PTR(&tv_sys_stdout_obj)},
    {TV_ROM_QSTR(TV_QSTR_stderr), TV_ROM_PTR(&tv_sys_stderr_obj)},
    {TV_ROM_QSTR(TV_QSTR_modules), TV_ROM_PTR(&tv_state_ctx.roots.tv_loaded_modules_dict)},
};

TV_DEFINE_CONST_DICT(sys_module_globals, sys_module_globals_table);
