// The io module: open (the file system's), StringIO and BytesIO.
#include "shared-bindings/library_modules.h"

#include "extmod/vfs.h"
#include "py/map.h"
#include "py/objstringio.h"

// Maps the names of the io module to objects defined elsewhere: open is the builtin function
// object itself, and the two in-memory streams are types, called to make an instance.
static constinit const tv_rom_map_elem_t io_module_globals_table[] = {
    {TV_ROM_QSTR(TV_QSTR___name__), TV_ROM_QSTR(TV_QSTR_io)},
    {TV_ROM_QSTR(TV_QSTR_open), TV_ROM_PTR(&tv_builtin_open_obj)},
    {TV_ROM_QSTR(TV_QSTR_StringIO), TV_ROM_PTR(&tv_type_stringio)},
    {TV_ROM_QSTR(TV_QSTR_BytesIO), TV_ROM_PTR(&tv_type_bytesio)},
};
TV_DEFINE_CONST_DICT(io_module_globals, io_module_globals_table);
