// Until the file-system layer is linked in, a build has no mounted file
// systems: nothing exists on sys.path and no file can be opened. These weak
// definitions give exactly that; the file-system layer's own definitions
// replace them.
#include "py/import_fs.h"
#include "py/persistentcode.h"
#include "py/runtime.h"

__attribute__((weak)) tv_import_stat_t tv_vfs_import_stat(const char *path) {
    TV_UNUSED(path);
    return TV_IMPORT_STAT_NO_EXIST;
}

__attribute__((weak)) tv_lexer_t *tv_lexer_new_from_file(qstr filename) {
    TV_UNUSED(filename);
    tv_raise_OSError(2); // ENOENT
}

__attribute__((weak)) void tv_raw_code_load_file(qstr filename, tv_compiled_module_t *cm) {
    TV_UNUSED(filename);
    TV_UNUSED(cm);
    tv_raise_OSError(2); // ENOENT
}
