// Compiling and running source from within a running program: the path by
// which eval, exec, compile and the import of a source module turn a lexer
// into a module function and, given namespaces, run it in them. The
// previous namespaces come back on every path out, also when the code
// raises.
#include "py/runtime_exec.h"

#include "py/bc_frame.h"
#include "py/compile.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "py/runtime.h"

namespace {

struct namespace_restore_t {
    nlr_jump_callback_node_t node; // first: the callback receives the node
    tv_obj_dict_t *globals;
    tv_obj_dict_t *locals;
};

void restore_namespaces(void *ctx) {
    namespace_restore_t *r = static_cast<namespace_restore_t *>(ctx);
    tv_globals_set(r->globals);
    tv_locals_set(r->locals);
}

} // namespace

tv_obj_t tv_parse_compile_execute(tv_lexer_t *lex, tv_parse_input_kind_t input_kind, tv_obj_dict_t *globals,
                                  tv_obj_dict_t *locals) {
    qstr source_name = lex->source_name;
    if (globals == nullptr) {
        tv_parse_tree_t tree = tv_parse(lex, input_kind);
        return tv_compile(&tree, source_name, input_kind == TV_PARSE_SINGLE_INPUT);
    }
    namespace_restore_t restore;
    restore.globals = tv_globals_get();
    restore.locals = tv_locals_get();
    nlr_push_jump_callback(&restore.node, restore_namespaces);
    // The module context takes the current globals, so they are switched
    // before compiling.
    tv_globals_set(globals);
    tv_locals_set(locals);
    tv_parse_tree_t tree = tv_parse(lex, input_kind);
    tv_obj_t module_fun = tv_compile(&tree, source_name, input_kind == TV_PARSE_SINGLE_INPUT);
    tv_obj_t ret = tv_call_function_0(module_fun);
    nlr_pop_jump_callback(true);
    return ret;
}

tv_obj_t tv_call_in_namespaces(tv_obj_t fun, tv_obj_dict_t *globals, tv_obj_dict_t *locals) {
    namespace_restore_t restore;
    restore.globals = tv_globals_get();
    restore.locals = tv_locals_get();
    nlr_push_jump_callback(&restore.node, restore_namespaces);
    tv_globals_set(globals);
    tv_locals_set(locals);
    tv_obj_t ret = tv_call_function_0(fun);
    nlr_pop_jump_callback(true);
    return ret;
}
