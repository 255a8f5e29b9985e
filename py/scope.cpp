// Scope analysis: creating scope records, finding and adding identifiers,
// closing over names bound in enclosing functions, and numbering each
// scope's parameters, locals, cells and free variables once the scope pass
// has seen every name. The compiler (py/compile.cpp) drives it; the emitter
// reads the result to write the prelude.
#include <string.h>

#include "py/compile_state.h"
#include "py/malloc.h"

static qstr scope_simple_name(scope_kind_t kind, tv_parse_node_t pn) {
    switch (kind) {
        case SCOPE_MODULE:
            return TV_QSTR__0x3c_module_0x3e_;
        case SCOPE_LAMBDA:
            return TV_QSTR__0x3c_lambda_0x3e_;
        case SCOPE_LIST_COMP:
            return TV_QSTR__0x3c_listcomp_0x3e_;
        case SCOPE_DICT_COMP:
            return TV_QSTR__0x3c_dictcomp_0x3e_;
        case SCOPE_SET_COMP:
            return TV_QSTR__0x3c_setcomp_0x3e_;
        case SCOPE_GEN_EXPR:
            return TV_QSTR__0x3c_genexpr_0x3e_;
        default: {
            // Functions and classes: the name is the node's first child.
            const tv_parse_node_struct_t *pns = tv_parse_node_struct(pn);
            return (qstr)tv_parse_node_leaf_arg(pns->nodes[0]);
        }
    }
}

// Chunks start small, so that a short compilation (a REPL line) takes
// little, and double up to a size that makes a chunk per dozens of scopes.
// Each starts with the pointer to the next, padded to keep 8-byte alignment.
static constexpr size_t SCOPE_ARENA_FIRST = 512;
static constexpr size_t SCOPE_ARENA_MAX = 4096;
static constexpr size_t SCOPE_ARENA_HEADER = 8;

// A zeroed chunk of len bytes, put at the head of the arena's list.
static uint8_t *scope_arena_new_chunk(scope_arena_t *arena, size_t len) {
    void **chunk = (void **)m_malloc0(len);
    chunk[0] = arena->chunks;
    arena->chunks = chunk;
    return (uint8_t *)chunk + SCOPE_ARENA_HEADER;
}

// n bytes (a multiple of 8, zeroed) from the arena.
static void *scope_arena_alloc(scope_arena_t *arena, size_t n) {
    if (n > arena->left) {
        size_t size = arena->next_size < SCOPE_ARENA_FIRST ? SCOPE_ARENA_FIRST : arena->next_size;
        if (SCOPE_ARENA_HEADER + n > size / 2) {
            // A large array gets a chunk of its own; carving goes on where it was.
            return scope_arena_new_chunk(arena, SCOPE_ARENA_HEADER + n);
        }
        arena->free = scope_arena_new_chunk(arena, size);
        arena->left = size - SCOPE_ARENA_HEADER;
        arena->next_size = size * 2 > SCOPE_ARENA_MAX ? SCOPE_ARENA_MAX : size * 2;
    }
    void *p = arena->free;
    arena->free += n;
    arena->left -= n;
    return p;
}

void scope_arena_free(scope_arena_t *arena) {
    for (void *chunk = arena->chunks; chunk != nullptr;) {
        void *next = *(void **)chunk;
        m_free(chunk);
        chunk = next;
    }
    memset(arena, 0, sizeof(*arena));
}

scope_t *scope_new(scope_arena_t *arena, scope_kind_t kind, tv_parse_node_t pn, qstr source_file,
                   uint8_t emit_options) {
    TV_UNUSED(source_file);
    scope_t *scope = (scope_t *)scope_arena_alloc(arena, (sizeof(scope_t) + 7) & ~(size_t)7);
    scope->kind = kind;
    scope->arena = arena;
    scope->pn = (const void *)pn;
    scope->simple_name = scope_simple_name(kind, pn);
    scope->raw_code = tv_emit_glue_new_raw_code();
    scope->emit_options = emit_options;
    scope->id_info_alloc = SCOPE_ID_INFO_INITIAL;
    scope->id_info = scope->id_info_inline;
    return scope;
}

id_info_t *scope_find(scope_t *scope, qstr qst) {
    id_info_t *id = scope->id_info;
    for (size_t i = scope->id_info_len; i > 0; i--, id++) {
        if (id->qst == qst) {
            return id;
        }
    }
    return nullptr;
}

// Doubles the identifier array, moving it to fresh room in the arena.
static TV_NOINLINE void scope_grow_ids(scope_t *scope) {
    size_t alloc = (size_t)scope->id_info_alloc * 2;
    if (alloc > 0xffff) {
        m_malloc_fail(alloc * sizeof(id_info_t)); // more names than a scope can number
    }
    static_assert(sizeof(id_info_t) == 8);
    id_info_t *ids = (id_info_t *)scope_arena_alloc(scope->arena, alloc * sizeof(id_info_t));
    memcpy(ids, scope->id_info, scope->id_info_len * sizeof(id_info_t)); // the old array stays until the end
    scope->id_info = ids;
    scope->id_info_alloc = (uint16_t)alloc;
}

id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind, bool *added) {
    id_info_t *id = scope_find(scope, qst);
    if (id != nullptr) {
        *added = false;
        return id;
    }
    if (scope->id_info_len >= scope->id_info_alloc) {
        scope_grow_ids(scope);
    }
    id = &scope->id_info[scope->id_info_len++];
    id->kind = kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = qst;
    *added = true;
    return id;
}

// Marks qst free in every scope between scope and the one that binds it,
// where a local becomes a cell.
static void scope_close_over_in_parents(scope_t *scope, qstr qst) {
    for (scope_t *s = scope->parent; s != nullptr && s->kind != SCOPE_MODULE; s = s->parent) {
        bool added;
        id_info_t *id = scope_find_or_add_id(s, qst, ID_INFO_KIND_FREE, &added);
        if (added) {
            continue; // a scope in between only passes the cell on
        }
        if (id->kind == ID_INFO_KIND_LOCAL) {
            id->kind = ID_INFO_KIND_CELL;
            return;
        }
        if (id->kind == ID_INFO_KIND_CELL) {
            return;
        }
        if (id->kind == ID_INFO_KIND_FREE) {
            continue; // already passed on from further out
        }
        id->kind = ID_INFO_KIND_FREE; // loaded there too: it is the same variable
    }
}

// Looks for the binding of a name a scope only loads, in the enclosing
// scopes below the module. A class body's names are not visible to what it
// contains, except __class__, which methods close over for super(); a class
// that uses the name itself ends the search.
void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    for (scope_t *s = scope->parent; s != nullptr && s->kind != SCOPE_MODULE; s = s->parent) {
        id_info_t *id2 = scope_find(s, id->qst);
        if (id2 == nullptr) {
            continue;
        }
        if (s->kind == SCOPE_CLASS && id->qst != TV_QSTR___class__ && id2->kind != ID_INFO_KIND_FREE) {
            return;
        }
        if (id2->kind == ID_INFO_KIND_LOCAL || id2->kind == ID_INFO_KIND_CELL || id2->kind == ID_INFO_KIND_FREE) {
            id->kind = ID_INFO_KIND_FREE;
            scope_close_over_in_parents(scope, id->qst);
        }
        return;
    }
}

// Moves the *args parameter behind the keyword-only parameters, so that the
// frame holds positional, keyword-only, *args, **kwargs in that order.
static void scope_move_star_param(scope_t *scope) {
    size_t star = scope->id_info_len;
    for (size_t i = 0; i < scope->id_info_len; i++) {
        if (scope->id_info[i].flags & ID_FLAG_IS_STAR_PARAM) {
            star = i;
            break;
        }
    }
    if (star == scope->id_info_len) {
        return;
    }
    id_info_t saved = scope->id_info[star];
    size_t j = star;
    while (j + 1 < scope->id_info_len && (scope->id_info[j + 1].flags & ID_FLAG_IS_PARAM) &&
           !(scope->id_info[j + 1].flags & ID_FLAG_IS_DBL_STAR_PARAM)) {
        scope->id_info[j] = scope->id_info[j + 1];
        j++;
    }
    scope->id_info[j] = saved;
}

void scope_compute_things(scope_t *scope) {
    if (scope->scope_flags & TV_SCOPE_FLAG_VARARGS) {
        scope_move_star_param(scope);
    }
    bool func_like = scope_is_function_like(scope);
    bool has_free = false;
    size_t num = 0;
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (func_like && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        has_free |= id->kind == ID_INFO_KIND_FREE;
        if (scope->kind == SCOPE_CLASS && id->qst == TV_QSTR___class__ && id->kind != ID_INFO_KIND_CELL) {
            continue; // no slot unless a method closes over it
        }
        if ((id->flags & ID_FLAG_IS_PARAM) || id->kind == ID_INFO_KIND_LOCAL) {
            id->local_num = (uint16_t)num++;
        }
    }
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = (uint16_t)num++;
        }
    }
    scope->num_locals = (uint16_t)num;

    // Free variables come first, in the order the parent keeps its cells
    // and free variables: that is the order the parent passes them in.
    size_t num_free = 0;
    if (has_free && scope->parent != nullptr) {
        scope_t *parent = scope->parent;
        for (size_t i = 0; i < parent->id_info_len; i++) {
            const id_info_t *id2 = &parent->id_info[i];
            if (id2->kind != ID_INFO_KIND_CELL && id2->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            id_info_t *id = scope_find(scope, id2->qst);
            if (id != nullptr && id->kind == ID_INFO_KIND_FREE && !(id->flags & ID_FLAG_IS_PARAM)) {
                id->local_num = (uint16_t)num_free++;
            }
        }
    }
    if (num_free > 0) {
        for (size_t i = 0; i < scope->id_info_len; i++) {
            id_info_t *id = &scope->id_info[i];
            if (id->kind == ID_INFO_KIND_LOCAL || id->kind == ID_INFO_KIND_CELL || (id->flags & ID_FLAG_IS_PARAM)) {
                if (!(scope->kind == SCOPE_CLASS && id->qst == TV_QSTR___class__ && id->kind != ID_INFO_KIND_CELL)) {
                    id->local_num = (uint16_t)(id->local_num + num_free);
                }
            }
        }
        scope->num_pos_args = (uint16_t)(scope->num_pos_args + num_free);
        scope->num_locals = (uint16_t)(scope->num_locals + num_free);
    }
}
