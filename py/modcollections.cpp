// The collections module's globals: deque, OrderedDict and namedtuple. The module
// table in py/objmodule.cpp binds them under the name collections.
#include "py/modcollections.h"

#include "py/objdeque.h"
#include "py/objdict.h"
#include "py/objnamedtuple.h"

static constinit const tv_rom_map_elem_t collections_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_collections)},
    {TV_ROM_QSTR(TV_QSTR_deque), TV_ROM_PTR(&tv_type_deque)},
    {TV_ROM_QSTR(TV_QSTR_OrderedDict), TV_ROM_PTR(&tv_type_ordereddict)},
    {TV_ROM_QSTR(TV_QSTR_namedtuple), TV_ROM_PTR(&tv_namedtuple_obj)},
};
TV_DEFINE_CONST_DICT(collections_module_globals, collections_module_globals_table);
