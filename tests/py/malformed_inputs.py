# Truncated and corrupted JSON and MessagePack data: every case must end in
# the module's own error, never a crash, a hang or a wrong value. Each line
# names the case and the exception raised. Checked by hand against the
# modules' error rules. (zlib's cases are in malformed_zlib.py.)
import io
import json
import msgpack

JSON_CASES = [
    '{"a": [1, 2', '{"a": tru}', "[1, 2]]", '"\\', '"\\u00', '"\\u00e', "[nul]", '{"a":1,"b":}',
    "[1, 2", "{", '"unterminated', "[1.5e]", "[+1]", "[.5]", "[1e5e5]", '["a" "b" c]', "\x00", "[\x00]",
]
for text in JSON_CASES:
    try:
        json.loads(text)
        print("json", repr(text), "accepted")
    except ValueError as e:
        print("json", repr(text), type(e).__name__, e)
    try:
        json.load(io.StringIO(text))
        print("  load accepted")
    except ValueError as e:
        print("  load", type(e).__name__)

GOOD_MSGPACK = b"\x81\xa3key\x95\x01\xa3two\xc4\x013\xca@\x90\x00\x00\xc0"
print(msgpack.unpack(io.BytesIO(GOOD_MSGPACK)))
for cut in range(len(GOOD_MSGPACK)):
    try:
        msgpack.unpack(io.BytesIO(GOOD_MSGPACK[:cut]))
        print("msgpack cut", cut, "accepted")
    except (EOFError, ValueError) as e:
        print("msgpack cut", cut, type(e).__name__, e)

MSGPACK_CASES = [
    b"\xc1", b"\x92\xc1\x01", b"\xdb\xff\xff\xff\xff", b"\xdb\xff\xff\xff\xffabc", b"\xdd\xff\xff\xff\xff",
    b"\xdd\xff\xff\xff\xff\x01\x02", b"\xdf\x80\x00\x00\x00\x01", b"\xc6\x7f\xff\xff\xffab",
    b"\xc9\xff\xff\xff\xff\x05", b"\xd8\x05short", b"\xa2\xc3\x28", b"\xd9\x02\xff\xfe", b"\x91" * 100000,
    b"\x81" * 100000, b"\x81\x01" * 50000, b"\xcf\x00", b"\xcb\x3f\xf0",
]
for data in MSGPACK_CASES:
    try:
        msgpack.unpack(io.BytesIO(data))
        print("msgpack", data[:8], "accepted")
    except (EOFError, ValueError) as e:
        print("msgpack", data[:8], len(data), type(e).__name__, e)

nest = [1]
nest.append(nest)
for value in [nest, {"k": nest}]:
    try:
        msgpack.pack(value, io.BytesIO())
    except ValueError as e:
        print("msgpack pack", type(e).__name__, e)
