// tvy-cross: compiles one Python module on the host, with the firmware's own
// lexer, parser and compiler running in an interpreter instance over a
// heap from the C heap, and writes the result as a .tvy file the board can
// import instead of the source.
//
// usage: tvy-cross FILE.py [-o FILE.tvy]
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {

constexpr size_t HEAP_BYTES = 16u << 20;
constexpr size_t PYSTACK_BYTES = 64u << 10;

void append_bytes(void *data, const char *str, size_t len) {
    static_cast<std::vector<char> *>(data)->insert(static_cast<std::vector<char> *>(data)->end(), str, str + len);
}

void stderr_strn(void *data, const char *str, size_t len) {
    (void)data;
    fwrite(str, 1, len, stderr);
}

bool read_file(const char *path, std::string *out) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        return false;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        out->append(buf, n);
    }
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// The instance: the state zeroed, the C stack's top taken from the thread,
// a heap and a Python stack from the C heap, the runtime started.
void start_instance() {
    memset(&tv_state_ctx, 0, sizeof(tv_state_ctx));
    pthread_attr_t attr;
    void *stack_addr = nullptr;
    size_t stack_size = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &stack_addr, &stack_size);
    pthread_attr_destroy(&attr);
    TV_STATE_THREAD(stack_top) = (char *)(((uintptr_t)stack_addr + stack_size) & ~(uintptr_t)3);
    tv_stack_set_limit(stack_size > (256u << 10) ? stack_size - (128u << 10) : stack_size / 2);
    void *heap = malloc(HEAP_BYTES);
    void *pystack = malloc(PYSTACK_BYTES);
    if (heap == nullptr || pystack == nullptr) {
        fprintf(stderr, "tvy-cross: out of memory\n");
        exit(2);
    }
    gc_init(heap, (char *)heap + HEAP_BYTES);
    tv_pystack_init(pystack, (char *)pystack + PYSTACK_BYTES);
    tv_init();
}

std::string default_output(const std::string &input) {
    std::string base = input;
    if (base.size() > 3 && base.compare(base.size() - 3, 3, ".py") == 0) {
        base.resize(base.size() - 3);
    }
    return base + ".tvy";
}

// The name tracebacks show for the module's code: the file's own name.
std::string source_name(const std::string &input) {
    size_t slash = input.rfind('/');
    return slash == std::string::npos ? input : input.substr(slash + 1);
}

int usage() {
    fprintf(stderr, "usage: tvy-cross FILE.py [-o FILE.tvy]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::string input, output;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-o") == 0) {
            if (++i == argc) {
                return usage();
            }
            output = argv[i];
        } else if (argv[i][0] == '-' || !input.empty()) {
            return usage();
        } else {
            input = argv[i];
        }
    }
    if (input.empty()) {
        return usage();
    }
    if (output.empty()) {
        output = default_output(input);
    }
    std::string source;
    if (!read_file(input.c_str(), &source)) {
        fprintf(stderr, "tvy-cross: cannot read %s\n", input.c_str());
        return 1;
    }

    start_instance();
    std::vector<char> bytes;
    tv_print_t out = {&bytes, append_bytes};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        std::string name = source_name(input);
        qstr src = qstr_from_strn(name.data(), name.size());
        tv_lexer_t *lex = tv_lexer_new_from_str_len(src, source.data(), source.size(), 0);
        tv_parse_tree_t tree = tv_parse(lex, TV_PARSE_FILE_INPUT);
        tv_module_constants_t consts;
        tv_raw_code_t *rc = tv_compile_to_raw_code(&tree, src, false, &consts);
        tv_raw_code_save(rc, &consts, &out);
        nlr_pop();
    } else {
        tv_print_t err = {nullptr, stderr_strn};
        tv_obj_print_exception(&err, tv_obj_from_ptr(nlr.ret_val));
        return 1;
    }

    FILE *f = fopen(output.c_str(), "wb");
    if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
        fprintf(stderr, "tvy-cross: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
