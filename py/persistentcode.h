// Compiled module files (.tvy): the loader that turns one into a module's
// constant tables and tree of raw codes (py/persistentcode.cpp), and the
// writer the host tool tvy-cross uses to produce one from a compiled module
// (py/persistentcode_save.cpp). The format: a 4-byte header, the qstr and
// object tables, then the raw codes, each code block exactly as the
// emitter lays it out.
#pragma once

#include "py/compile.h"
#include "py/emit.h"
#include "py/print.h"
#include "py/reader.h"

inline constexpr uint8_t TV_TVY_MAGIC = 'F';
inline constexpr uint8_t TV_TVY_OTHER_MAGIC = 'T'; // the other variant's files
inline constexpr uint8_t TV_TVY_VERSION = 6;
inline constexpr uint8_t TV_TVY_SUB_VERSION = 3;
inline constexpr uint8_t TV_TVY_SMALL_INT_BITS = 31;

// Object-table type bytes.
enum tv_tvy_obj_kind_t : uint8_t {
    TV_TVY_OBJ_NONE = 1,
    TV_TVY_OBJ_FALSE = 2,
    TV_TVY_OBJ_TRUE = 3,
    TV_TVY_OBJ_ELLIPSIS = 4,
    TV_TVY_OBJ_STR = 5,
    TV_TVY_OBJ_BYTES = 6,
    TV_TVY_OBJ_INT = 7,
    TV_TVY_OBJ_FLOAT = 8,
    TV_TVY_OBJ_COMPLEX = 9,
    TV_TVY_OBJ_TUPLE = 10,
};

// What loading fills in: the context (the module, whose globals the
// caller chooses, and the constant tables) and the module's top raw code.
struct tv_compiled_module_t {
    tv_module_context_t *context;
    const tv_raw_code_t *rc;
};

// Reads a whole file from reader (closed at the end, also on error) into
// cm->context's constant tables and cm->rc. A file of the other variant
// raises ValueError "Tovrik .tvy file; use Ferrolite tvy-cross", one that
// declares native code "native code in .tvy unsupported", and anything
// else that does not follow the format, is cut short, or names something
// outside its own tables or the firmware's fixed qstrs "incompatible .tvy
// file". Raises MemoryError when the heap cannot hold it.
void tv_raw_code_load(tv_reader_t reader, tv_compiled_module_t *cm);
// The same for the file at the interned path, opened through the file
// system (OSError when it cannot be opened).
void tv_raw_code_load_file(qstr filename, tv_compiled_module_t *cm);

// Writes the module (its top raw code and the constant tables its code
// indexes) as a .tvy file through out. Raises ValueError for a constant
// the format cannot hold.
void tv_raw_code_save(const tv_raw_code_t *rc, const tv_module_constants_t *constants, const tv_print_t *out);
