# cpython-agrees
# json against CPython 3.11 where the two agree: writing with the default
# and custom separators, reading every kind of value, escapes, round trips,
# and the error type of malformed text. (Non-ASCII output, \b and \f, and
# dicts of several keys, whose order differs here, are left out.)
import io
import json

print(json.dumps(None), json.dumps(True), json.dumps(False), json.dumps(0), json.dumps(-12345678901234567890))
print(json.dumps("plain"), json.dumps('q"\\\n\r\t\x01\x1f'))
print(json.dumps([1, [2, [3, []]], (4, 5)]))
print(json.dumps({"a": [1, None]}, separators=(",", ":")))
print(json.dumps([1, 2, {"k": 3}], separators=(";", "=")))
print(json.dumps({"k": {"n": [True, False]}}), json.dumps({1: 2}), json.dumps({"x": 2.5}), json.dumps({}))

print(json.loads('{"a": [1, 2, {"b": null}]}'))
print(json.loads(' [true, false, null, -0, 10, -2.5, 1e3, 2E-1, 123456789012345678901234567890] '))
print(json.loads('"a\\"b\\\\c\\/d\\n\\t\\r\\u0041\\u00e9"') == 'a"b\\c/d\n\t\rA\u00e9')
print(json.loads(b"[1]"), json.loads(bytearray(b'"x"')), json.loads("  7  "))
print(json.loads('"\\u00e9"') == "\u00e9", len(json.loads('"\\u00e9"')))
print(json.loads('"\\ud83d\\ude00"') == "\U0001F600")
print(json.loads('{"a": {"b": {"c": [[], {}]}}}'))

for value in [None, [1, "two", [3.5, None]], {"k": [True, {"n": -7}]}, "tab\there", [[[[[]]]]], 2**70]:
    print(json.loads(json.dumps(value)) == value)

out = io.StringIO()
print(json.dump([1, {"a": "b"}], out))
print(out.getvalue())
print(json.load(io.StringIO('{"z": [1, 2, 3]}')))

for bad in ["", "[", "[1,", '"abc', "tru", "nul", "-", "]", "}", "1 2", '{"a"}', '"\\u12"', '"\\u12G4"', "@", "[1] x"]:
    try:
        json.loads(bad)
        print(repr(bad), "accepted")
    except ValueError:
        print(repr(bad), "ValueError")

for unsupported in [{1, 2}, b"bytes", object()]:
    try:
        json.dumps(unsupported)
    except TypeError:
        print("TypeError")

# Module functions called with unpacked arguments.
print(json.dumps(*[[1, 2]], **{"separators": (",", ":")}), json.loads(*['{"u": 1}']))
