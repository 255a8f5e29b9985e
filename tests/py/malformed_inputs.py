# Truncated and corrupted JSON, MessagePack, zlib and gzip data: every case
# must end in the module's own error, never a crash, a hang or a wrong value.
# Each line names the case and the exception raised (for zlib, whether its
# argument is the negative inflate status). Checked by hand against the
# modules' error rules.
import io
import json
import msgpack
import zlib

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

ZLIB = b"x\x9c\xcbH\xcd\xc9\xc9W(\xcf/\xcaI\x01\x00\x1a\x0b\x04]"
GZIP = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcbH\xcd\xc9\xc9W(\xcf/\xcaI\x01\x00\x85\x11J\r\x0b\x00\x00\x00"
RAW = b"\xcbH\xcd\xc9\xc9W(\xcf/\xcaI\x01\x00"
print(bytes(zlib.decompress(ZLIB)), bytes(zlib.decompress(GZIP, 31)), bytes(zlib.decompress(RAW, -15)))


def flip(data, i):
    return data[:i] + bytes([data[i] ^ 0x55]) + data[i + 1:]


ZLIB_CASES = [
    ("empty", b"", 0), ("empty gzip", b"", 31), ("zlib cut 1", ZLIB[:1], 0), ("zlib cut 8", ZLIB[:8], 0),
    ("zlib without trailer", ZLIB[:-4], 0), ("zlib bad adler", ZLIB[:-1] + b"\x00", 0),
    ("zlib bad header", flip(ZLIB, 0), 0), ("zlib bad check bits", flip(ZLIB, 1), 0),
    ("zlib corrupt data", flip(ZLIB, 5), 0), ("gzip cut 5", GZIP[:5], 31), ("gzip cut 20", GZIP[:20], 31),
    ("gzip bad crc", flip(GZIP, len(GZIP) - 6), 31), ("gzip bad length", flip(GZIP, len(GZIP) - 2), 31),
    ("gzip bad magic", flip(GZIP, 0), 31), ("gzip read as zlib", GZIP, 0), ("zlib read as gzip", ZLIB, 31),
    ("raw cut", RAW[:4], -15), ("raw garbage", b"\xff" * 16, -15), ("zlib preset dictionary", b"\x78\xbb", 0),
]
for name, data, wbits in ZLIB_CASES:
    try:
        print("zlib", name, "accepted", bytes(zlib.decompress(data, wbits)))
    except ValueError as e:
        status = e.args[0]
        print("zlib", name, "ValueError", len(e.args) == 1 and type(status) is int and status < 0)
