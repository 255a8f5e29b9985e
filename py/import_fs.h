// What the import machinery asks of the file systems: whether a path is a
// directory, a file or nothing, a lexer over a source file, and the loader
// of compiled module files over a file (py/persistentcode.h).
#pragma once

#include "py/lexer.h"
#include "py/qstr.h"

enum tv_import_stat_t {
    TV_IMPORT_STAT_NO_EXIST = 0,
    TV_IMPORT_STAT_DIR = 1,
    TV_IMPORT_STAT_FILE = 2,
};

// Never raises: anything that goes wrong while asking is NO_EXIST.
tv_import_stat_t tv_vfs_import_stat(const char *path);

// A lexer over the file, whose source name is filename; raises OSError when
// the file cannot be opened.
tv_lexer_t *tv_lexer_new_from_file(qstr filename);
