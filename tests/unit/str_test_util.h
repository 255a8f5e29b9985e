// Helpers for the str and bytes tests: making argument objects from the
// compact text of the generated case tables, calling a str method through
// the runtime's method lookup, and reading a result back as a std::string.
#pragma once

#include <stdlib.h>

#include <string>

#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "tests/unit/runtime_test_util.h"

inline tv_obj_t tv_test_str(const std::string &s) {
    return tv_obj_new_str(s.data(), s.size());
}

inline tv_obj_t tv_test_bytes(const std::string &s) {
    return tv_obj_new_bytes((const byte *)s.data(), s.size());
}

// An int from decimal text: a small integer when it fits, else an int object.
inline tv_obj_t tv_test_int_text(const std::string &text) {
    bool neg = !text.empty() && text[0] == '-';
    std::string digits = neg ? text.substr(1) : text;
    if (digits.size() < 10) {
        return tv_obj_new_int((tv_int_t)strtol(text.c_str(), nullptr, 10));
    }
    tv_obj_int_t *o = tv_obj_malloc(tv_obj_int_t, &tv_type_int);
    mpz_init_zero(&o->mpz);
    mpz_set_from_str(&o->mpz, digits.data(), digits.size(), neg, 10);
    return tv_obj_from_ptr(o);
}

// "i:12", "b:1", "n:", "f:1.5", "s:text", "t:a|b" (a tuple of str) or
// "y:<hex>" to an object.
inline tv_obj_t tv_test_arg(const std::string &code) {
    std::string v = code.substr(2);
    switch (code[0]) {
        case 'i':
            return tv_test_int_text(v);
        case 'b':
            return tv_obj_new_bool(v == "1");
        case 'n':
            return tv_const_none;
        case 'f':
            return tv_obj_new_float(strtof(v.c_str(), nullptr));
        case 's':
            return tv_test_str(v);
        case 't': {
            // A tuple of str split at '|' ("t:" alone is the empty tuple).
            tv_obj_t items[8];
            size_t n = 0;
            for (size_t start = 0; !v.empty() && start <= v.size() && n < 8;) {
                size_t bar = v.find('|', start);
                size_t stop = bar == std::string::npos ? v.size() : bar;
                items[n++] = tv_test_str(v.substr(start, stop - start));
                start = stop + 1;
            }
            return tv_obj_new_tuple(n, items);
        }
        default: {
            std::string raw;
            for (size_t i = 0; i + 1 < v.size(); i += 2) {
                raw.push_back((char)strtol(v.substr(i, 2).c_str(), nullptr, 16));
            }
            return tv_test_bytes(raw);
        }
    }
}

// The bytes of a str or bytes result.
inline std::string tv_test_text(tv_obj_t o) {
    size_t len;
    const byte *d = tv_obj_str_get_data(o, &len);
    return std::string((const char *)d, len);
}

// self.method(*args) through method lookup and a bound call.
inline tv_obj_t tv_test_call_method(tv_obj_t self, qstr method, size_t n_args, const tv_obj_t *args) {
    tv_obj_t stack[8];
    TV_ASSERT(n_args + 2 <= TV_ARRAY_SIZE(stack));
    tv_load_method(self, method, stack);
    for (size_t i = 0; i < n_args; i++) {
        stack[2 + i] = args[i];
    }
    return tv_call_method_n_kw(n_args, 0, stack);
}

// The text of the result of f, or "!Type: message" for what it raised.
template <typename F>
std::string tv_test_text_or_error(F &&f) {
    tv_obj_t result = TV_OBJ_ABSENT;
    std::string err = tv_test_error([&] { result = f(); });
    if (!err.empty()) {
        return "!" + err;
    }
    return tv_test_text(result);
}
