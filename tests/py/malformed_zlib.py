# needs: zlib
# Truncated and corrupted zlib, gzip and raw deflate data: every case must
# end in a ValueError whose argument is the negative inflate status, never a
# crash, a hang or a wrong value. Checked by hand against zlib's error rules.
import zlib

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
