// The compiler's scope records: one scope_t per module, class body, function,
// lambda and comprehension, with the identifier records that say where each
// name lives. Scope analysis fills them; the emitter (py/emit.h) reads the
// counts, flags and identifiers to write a code block's prelude.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/qstr.h"

struct tv_raw_code_t;

enum scope_kind_t : uint8_t {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,
    SCOPE_LIST_COMP = 3,
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
};

enum id_info_kind_t : uint8_t {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2,
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,
    ID_INFO_KIND_LOCAL = 4,
    ID_INFO_KIND_CELL = 5,
    ID_INFO_KIND_FREE = 6,
};

enum : uint8_t {
    ID_FLAG_IS_PARAM = 1,
    ID_FLAG_IS_STAR_PARAM = 2,
    ID_FLAG_IS_DBL_STAR_PARAM = 4,
};

// Scope flags; the low five bits go into the code block's signature.
enum : uint16_t {
    TV_SCOPE_FLAG_GENERATOR = 0x01,
    TV_SCOPE_FLAG_VARKEYWORDS = 0x02,
    TV_SCOPE_FLAG_VARARGS = 0x04,
    TV_SCOPE_FLAG_DEFKWARGS = 0x08,
    TV_SCOPE_FLAG_ASYNC = 0x10,
};
inline constexpr uint16_t TV_SCOPE_FLAG_PRELUDE_MASK = 0x1f;

enum : uint8_t {
    TV_EMIT_OPT_NONE = 0,
    TV_EMIT_OPT_BYTECODE = 1,
};

struct id_info_t {
    uint8_t kind;  // id_info_kind_t
    uint8_t flags; // ID_FLAG_*
    uint16_t local_num;
    qstr qst;
};

// Room for identifiers a new scope starts with; the array doubles as needed.
inline constexpr size_t SCOPE_ID_INFO_INITIAL = 4;

// Scope records and their identifier arrays live exactly as long as one
// compilation, so they are carved from a few chunks of the collected heap
// that are freed together at its end. Each chunk starts with the pointer
// to the next one; the compiler keeps the list, which keeps the chunks.
struct scope_arena_t {
    void *chunks;     // newest first
    uint8_t *free;    // the unused rest of the chunk being carved
    size_t left;
    size_t next_size; // of the next chunk
};

struct scope_t {
    scope_kind_t kind;
    scope_arena_t *arena; // where the scope and its identifiers live
    scope_t *parent;
    scope_t *next;
    const void *pn; // the scope's parse node
    tv_raw_code_t *raw_code;
    qstr simple_name;
    uint16_t scope_flags;
    uint8_t emit_options;
    uint16_t num_pos_args;
    uint16_t num_kwonly_args;
    uint16_t num_def_pos_args;
    uint16_t num_locals;
    size_t stack_size;       // maximum value-stack depth, found by the emitter
    uint16_t exc_stack_size; // maximum handler-block depth, found by the compiler
    uint16_t id_info_alloc;
    uint16_t id_info_len;
    id_info_t *id_info;
    // The first entries live in the scope's own block: most scopes need no
    // other, and a scope costs one allocation.
    id_info_t id_info_inline[SCOPE_ID_INFO_INITIAL];
};
