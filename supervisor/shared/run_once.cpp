// run_once: a program from memory through pyexec_file in a fresh instance,
// output routed to the port's writer, the run result turned into an exit
// status. The run cycle does the same per program with the drive's files.
#include "supervisor/run_once.h"

#include <string.h>

#include "py/builtin_print.h"
#include "py/compile.h"
#include "py/disasm.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objlist.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/qstr.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/interp_instance.h"

namespace {

struct program_t {
    const char *name;
    const char *source;
    size_t len;
};
const program_t *program = nullptr;
run_once_write_t writer = nullptr;

// Run mode's output has LF line ends, while interpreter messages (the
// traceback lines) end in CR LF as they do on the console: a CR directly
// before an LF is dropped. A CR at the end of a piece waits for the next
// byte, since CR and LF may arrive in separate pieces.
bool cr_held = false;

void write_strn(void *data, const char *str, size_t len) {
    (void)data;
    size_t start = 0;
    if (cr_held && len > 0) {
        cr_held = false;
        if (str[0] != '\n') {
            writer("\r", 1);
        }
    }
    for (size_t i = 0; i < len; i++) {
        if (str[i] != '\r') {
            continue;
        }
        if (i + 1 == len) {
            writer(str + start, i - start);
            cr_held = true;
            return;
        }
        if (str[i + 1] == '\n') {
            writer(str + start, i - start);
            start = i + 1;
        }
    }
    writer(str + start, len - start);
}

void flush_held_cr() {
    if (cr_held) {
        cr_held = false;
        writer("\r", 1);
    }
}

// Serves the one program; any other name is a missing file.
bool open_program(const char *filename, tv_reader_t *reader) {
    if (program == nullptr || strcmp(filename, program->name) != 0) {
        return false;
    }
    tv_reader_new_mem(reader, reinterpret_cast<const uint8_t *>(program->source), program->len, 0);
    return true;
}

// 0 after a normal end, the SystemExit value, else 1 (a reload request
// included: a single run cannot honour it).
int exit_status(int return_code) {
    if (return_code == 0) {
        return 0;
    }
    if (return_code & PYEXEC_RESULT_EXIT) {
        return return_code & PYEXEC_EXIT_VALUE_MASK;
    }
    return 1;
}

// A program's module search path, as the run cycle sets it: the current
// directory, the drive's root, then /lib.
void set_program_path() {
    tv_obj_t items[3] = {tv_obj_new_qstr(TV_QSTR_), tv_obj_new_qstr(TV_QSTR__0x2f_),
                         tv_obj_new_qstr(TV_QSTR__0x2f_lib)};
    TV_STATE_ROOT(sys_mutable)[TV_SYS_MUTABLE_PATH] = tv_obj_new_list(3, items);
}

} // namespace

int run_once(const char *name, const char *source, size_t len, size_t heap_bytes, size_t pystack_bytes,
             run_once_write_t write) {
    program_t p = {name, source, len};
    program = &p;
    writer = write;
    pyexec_set_file_opener(open_program);
    if (!interp_instance_start(heap_bytes, pystack_bytes)) {
        program = nullptr;
        return 1;
    }
    set_program_path();
    const tv_print_t saved_plat = tv_plat_print;
    const tv_print_t saved_stdout = tv_sys_stdout_print;
    tv_plat_print = {nullptr, write_strn};
    tv_sys_stdout_print = {nullptr, write_strn};
    cr_held = false;
    int rc = pyexec_file(name, &_exec_result);
    flush_held_cr();
    interp_instance_stop();
    tv_plat_print = saved_plat;
    tv_sys_stdout_print = saved_stdout;
    pyexec_set_file_opener(nullptr);
    program = nullptr;
    return exit_status(rc);
}

int run_once_disassemble(const char *name, const char *source, size_t len, size_t heap_bytes,
                         size_t pystack_bytes, run_once_write_t write) {
    writer = write;
    if (!interp_instance_start(heap_bytes, pystack_bytes)) {
        return 1;
    }
    const tv_print_t print = {nullptr, write_strn};
    cr_held = false;
    int status = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr source_name = qstr_from_str(name);
        tv_lexer_t *lex = tv_lexer_new_from_str_len(source_name, source, len, 0);
        tv_parse_tree_t tree = tv_parse(lex, TV_PARSE_FILE_INPUT);
        tv_module_constants_t constants;
        tv_raw_code_t *rc = tv_compile_to_raw_code(&tree, source_name, false, &constants);
        tv_disasm_raw_code(&print, rc, &constants);
        nlr_pop();
    } else {
        tv_obj_print_exception(&print, (tv_obj_t)nlr.ret_val);
        status = 1;
    }
    flush_held_cr();
    interp_instance_stop();
    return status;
}
