// The builtins namespace that global lookup falls back to: the types and
// functions that exist in the core so far, under their Python names. The
// builtins module adopts this table as its globals.
#include "py/builtinimport.h"
#include "py/objcomplex.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmethodwrap.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Pairs interned names with objects that already exist, as a compile-time constant, so the
// namespace needs no filling at start-up. The ROM wrappers turn a qstr or an address into a table
// entry, and the dictionary defined at the end exposes the array to name lookup. Since the globals
// are searched earlier, a program's own global called int hides the entry here without changing
// it. Entries hold addresses, not copies, so whatever is listed must have static storage. Only
// __name__ maps to a string; the other rows point at types, functions, constants and exception
// classes.
static constexpr tv_rom_map_elem_t builtins_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_builtins)},
    {TV_ROM_QSTR(TV_QSTR___import__), TV_ROM_PTR(&tv_builtin___import___obj)},
    {TV_ROM_QSTR(TV_QSTR_bool), TV_ROM_PTR(&tv_type_bool)},
    {TV_ROM_QSTR(TV_QSTR_bytes), TV_ROM_PTR(&tv_type_bytes)},
    {TV_ROM_QSTR(TV_QSTR_classmethod), TV_ROM_PTR(&tv_type_classmethod)},
    {TV_ROM_QSTR(TV_QSTR_complex), TV_ROM_PTR(&tv_type_complex)},
    {TV_ROM_QSTR(TV_QSTR_dict), TV_ROM_PTR(&tv_type_dict)},
    {TV_ROM_QSTR(TV_QSTR_float), TV_ROM_PTR(&tv_type_float)},
    {TV_ROM_QSTR(TV_QSTR_int), TV_ROM_PTR(&tv_type_int)},
    {TV_ROM_QSTR(TV_QSTR_list), TV_ROM_PTR(&tv_type_list)},
    {TV_ROM_QSTR(TV_QSTR_next), TV_ROM_PTR(&tv_builtin_next_obj)},
    {TV_ROM_QSTR(TV_QSTR_object), TV_ROM_PTR(&tv_type_object)},
    {TV_ROM_QSTR(TV_QSTR_property), TV_ROM_PTR(&tv_type_property)},
    {TV_ROM_QSTR(TV_QSTR_staticmethod), TV_ROM_PTR(&tv_type_staticmethod)},
    {TV_ROM_QSTR(TV_QSTR_str), TV_ROM_PTR(&tv_type_str)},
    {TV_ROM_QSTR(TV_QSTR_tuple), TV_ROM_PTR(&tv_type_tuple)},
    {TV_ROM_QSTR(TV_QSTR_type), TV_ROM_PTR(&tv_type_type)},
    {TV_ROM_QSTR(TV_QSTR_Ellipsis), TV_ROM_PTR(&tv_const_ellipsis_obj)},
    {TV_ROM_QSTR(TV_QSTR_NotImplemented), TV_ROM_PTR(&tv_const_notimplemented_obj)},
    // exceptions
    {TV_ROM_QSTR(TV_QSTR_ArithmeticError), TV_ROM_PTR(&tv_type_ArithmeticError)},
    {TV_ROM_QSTR(TV_QSTR_AssertionError), TV_ROM_PTR(&tv_type_AssertionError)},
    {TV_ROM_QSTR(TV_QSTR_AttributeError), TV_ROM_PTR(&tv_type_AttributeError)},
    {TV_ROM_QSTR(TV_QSTR_BaseException), TV_ROM_PTR(&tv_type_BaseException)},
    {TV_ROM_QSTR(TV_QSTR_BrokenPipeError), TV_ROM_PTR(&tv_type_BrokenPipeError)},
    {TV_ROM_QSTR(TV_QSTR_ConnectionError), TV_ROM_PTR(&tv_type_ConnectionError)},
    {TV_ROM_QSTR(TV_QSTR_EOFError), TV_ROM_PTR(&tv_type_EOFError)},
    {TV_ROM_QSTR(TV_QSTR_Exception), TV_ROM_PTR(&tv_type_Exception)},
    {TV_ROM_QSTR(TV_QSTR_FutureWarning), TV_ROM_PTR(&tv_type_FutureWarning)},
    {TV_ROM_QSTR(TV_QSTR_GeneratorExit), TV_ROM_PTR(&tv_type_GeneratorExit)},
    {TV_ROM_QSTR(TV_QSTR_ImportError), TV_ROM_PTR(&tv_type_ImportError)},
    {TV_ROM_QSTR(TV_QSTR_IndentationError), TV_ROM_PTR(&tv_type_IndentationError)},
    {TV_ROM_QSTR(TV_QSTR_IndexError), TV_ROM_PTR(&tv_type_IndexError)},
    {TV_ROM_QSTR(TV_QSTR_KeyError), TV_ROM_PTR(&tv_type_KeyError)},
    {TV_ROM_QSTR(TV_QSTR_KeyboardInterrupt), TV_ROM_PTR(&tv_type_KeyboardInterrupt)},
    {TV_ROM_QSTR(TV_QSTR_LookupError), TV_ROM_PTR(&tv_type_LookupError)},
    {TV_ROM_QSTR(TV_QSTR_MemoryError), TV_ROM_PTR(&tv_type_MemoryError)},
    {TV_ROM_QSTR(TV_QSTR_NameError), TV_ROM_PTR(&tv_type_NameError)},
    {TV_ROM_QSTR(TV_QSTR_NotImplementedError), TV_ROM_PTR(&tv_type_NotImplementedError)},
    {TV_ROM_QSTR(TV_QSTR_OSError), TV_ROM_PTR(&tv_type_OSError)},
    {TV_ROM_QSTR(TV_QSTR_OverflowError), TV_ROM_PTR(&tv_type_OverflowError)},
    {TV_ROM_QSTR(TV_QSTR_ReloadException), TV_ROM_PTR(&tv_type_ReloadException)},
    {TV_ROM_QSTR(TV_QSTR_RuntimeError), TV_ROM_PTR(&tv_type_RuntimeError)},
    {TV_ROM_QSTR(TV_QSTR_StopAsyncIteration), TV_ROM_PTR(&tv_type_StopAsyncIteration)},
    {TV_ROM_QSTR(TV_QSTR_StopIteration), TV_ROM_PTR(&tv_type_StopIteration)},
    {TV_ROM_QSTR(TV_QSTR_SyntaxError), TV_ROM_PTR(&tv_type_SyntaxError)},
    {TV_ROM_QSTR(TV_QSTR_SystemExit), TV_ROM_PTR(&tv_type_SystemExit)},
    {TV_ROM_QSTR(TV_QSTR_TimeoutError), TV_ROM_PTR(&tv_type_TimeoutError)},
    {TV_ROM_QSTR(TV_QSTR_TypeError), TV_ROM_PTR(&tv_type_TypeError)},
    {TV_ROM_QSTR(TV_QSTR_UnicodeError), TV_ROM_PTR(&tv_type_UnicodeError)},
    {TV_ROM_QSTR(TV_QSTR_ValueError), TV_ROM_PTR(&tv_type_ValueError)},
    {TV_ROM_QSTR(TV_QSTR_Warning), TV_ROM_PTR(&tv_type_Warning)},
    {TV_ROM_QSTR(TV_QSTR_ZeroDivisionError), TV_ROM_PTR(&tv_type_ZeroDivisionError)},
};

// The array is private to this file, and other code reaches it through this dictionary. The
// dictionary is constant too, so a run-time replacement for a builtin belongs in the override
// dict, which is searched before it. To add a builtin, give it one row with its qstr and the
// address of its object, and keep names unique, since a lookup yields a single element. For
// example, next leads to tv_builtin_next_obj, the same object that tv_load_method_maybe supplies
// as __next__ for native iterators, so a change to that function affects both spellings.
TV_DEFINE_CONST_DICT(tv_module_builtins_globals, builtins_table);
