#!/usr/bin/python3
"""Writes the peer-judged test programs of the library modules into tests/py/:

  msgpack_peer.py    values with their MessagePack bytes: python3-msgpack's
                     own packing, and the firmware's encoding (which always
                     uses the smallest signed integer form) checked to decode
                     with python3-msgpack to the same value
  zlib_decompress.py zlib, gzip and raw deflate data made by CPython's zlib
                     and gzip ("# cpython-agrees": its .exp comes from
                     tools/regen_py_expected.py)
  aesio_vectors.py   AES results computed by `openssl enc` (FIPS-197 ECB,
                     CBC chained across calls, CTR), with the expected output

Run it with the Debian python3 (/usr/bin/python3), which has python3-msgpack,
then tools/regen_py_expected.py for the "# cpython-agrees" program.

usage: gen_libmods_fixtures.py
"""

import gzip
import hashlib
import os
import struct
import subprocess
import zlib

import msgpack

HERE = os.path.dirname(os.path.abspath(__file__))
PY_DIR = os.path.join(os.path.dirname(HERE), "tests", "py")


def write(name, text):
    with open(os.path.join(PY_DIR, name), "w") as f:
        f.write(text)


# ---- MessagePack ----

def ref_pack(v):
    """The firmware's encoding, written out from its table: signed forms for
    integers, 32-bit floats, the smallest length form otherwise."""
    if v is None:
        return b"\xc0"
    if v is False:
        return b"\xc2"
    if v is True:
        return b"\xc3"
    if isinstance(v, int):
        if -31 <= v <= 127:
            return struct.pack("b" if v < 0 else "B", v)
        if -128 <= v <= 127:
            return b"\xd0" + struct.pack(">b", v)
        if -32768 <= v <= 32767:
            return b"\xd1" + struct.pack(">h", v)
        return b"\xd2" + struct.pack(">i", v)
    if isinstance(v, float):
        return b"\xca" + struct.pack(">f", v)

    def sized(tag8, n):
        if n < 256:
            return bytes([tag8, n])
        if n < 65536:
            return bytes([tag8 + 1]) + struct.pack(">H", n)
        return bytes([tag8 + 2]) + struct.pack(">I", n)

    if isinstance(v, str):
        b = v.encode()
        return (bytes([0xA0 | len(b)]) if len(b) <= 31 else sized(0xD9, len(b))) + b
    if isinstance(v, msgpack.ExtType):
        n = len(v.data)
        fixed = {1: 0xD4, 2: 0xD5, 4: 0xD6, 8: 0xD7, 16: 0xD8}
        head = bytes([fixed[n]]) if n in fixed else sized(0xC7, n)
        return head + bytes([v.code]) + v.data
    if isinstance(v, (list, tuple)):
        n = len(v)
        head = bytes([0x90 | n]) if n <= 15 else b"\xdc" + struct.pack(">H", n) if n <= 65535 else \
            b"\xdd" + struct.pack(">I", n)
        return head + b"".join(ref_pack(x) for x in v)
    if isinstance(v, dict):
        n = len(v)
        head = bytes([0x80 | n]) if n < 16 else b"\xde" + struct.pack(">H", n) if n <= 65535 else \
            b"\xdf" + struct.pack(">I", n)
        return head + b"".join(ref_pack(k) + ref_pack(x) for k, x in v.items())
    if isinstance(v, (bytes, bytearray)):
        return sized(0xC4, len(v)) + bytes(v)
    raise TypeError(v)


def bytes_expr(b):
    """A bytes literal, with a long run of one byte at its end written as a
    repetition so that large payloads stay short in the program."""
    n = 0
    while n < len(b) and b[len(b) - 1 - n] == b[-1]:
        n += 1
    if n < 64:
        return repr(b)
    return f"{b[:len(b) - n]!r} + {bytes([b[-1]])!r} * {n}"


def py_literal(v):
    if isinstance(v, msgpack.ExtType):
        return f"ExtType({v.code}, {v.data!r})"
    if isinstance(v, (list, tuple)):
        items = ", ".join(py_literal(x) for x in v)
        return f"[{items}]" if isinstance(v, list) else f"({items}{',' if len(v) == 1 else ''})"
    if isinstance(v, dict):
        return "{" + ", ".join(f"{py_literal(k)}: {py_literal(x)}" for k, x in v.items()) + "}"
    return repr(v)


def gen_msgpack():
    E = msgpack.ExtType
    values = [
        None, True, False, 0, 1, 127, 128, 255, 256, -1, -31, -32, -33, -128, -129, 32767, 32768,
        -32768, -32769, 65535, 65536, 2**30 - 1, -2**30, 1.5, -0.25, 12345.75,
        "", "a", "x" * 31, "x" * 32, "y" * 255, "y" * 256, "\u00e9" * 40, "z" * 65536,
        b"", b"\x00\x01", bytes(300), bytes(65536),
        [], [1, 2, 3], list(range(15)), list(range(16)), (1, "a"), [[[]], [[1]]],
        {}, {"a": 1}, {i: -i for i in range(15)}, {i: [i] for i in range(16)}, {"k": {"n": [None, b"b"]}},
        E(5, b"abcd"), E(1, b"x"), E(2, b"12"), E(3, b"12345678"), E(4, bytes(16)), E(6, b"abc"),
        E(7, bytes(300)), E(127, b""), [E(0, b"q"), {"e": E(9, b"zz")}],
    ]
    lines = []
    for v in values:
        ours = ref_pack(v)
        peer = msgpack.packb(v, use_single_float=True, use_bin_type=True)
        # The firmware's bytes must mean the same value to the peer.
        assert msgpack.unpackb(ours, strict_map_key=False) == msgpack.unpackb(peer, strict_map_key=False), v
        if not isinstance(v, int) or isinstance(v, bool):
            assert isinstance(v, list) and any(isinstance(x, int) for x in v) or ours == peer or \
                isinstance(v, dict), v
        lines.append((py_literal(v), ours, peer, py_literal(msgpack.unpackb(peer, strict_map_key=False))))
    # Forms the firmware never writes but must read, packed by the peer.
    read_only = [2**40, -2**40, 2**64 - 1, -2**63, 300, 70000, 2**32 - 1, 0.1, -2.5, 1e-3]
    ro_lines = []
    for v in read_only:
        peer = msgpack.packb(v)  # 64-bit floats and unsigned forms
        ro_lines.append((repr(v), peer))

    out = ['''# Generated by tools/gen_libmods_fixtures.py: MessagePack bytes judged by
# python3-msgpack. Each case packs a value (its bytes must be the firmware's
# encoding, which python3-msgpack was checked to decode to the same value),
# unpacks those bytes, and unpacks python3-msgpack's own packing of it.
# Then forms only a peer writes (unsigned, 64-bit and double) are unpacked.
# Each case is built only when it runs, so the large ones never meet.
import gc
import io
import msgpack
from msgpack import ExtType

CASES = [
''']
    for lit, ours, peer, unpacked in lines:
        peer_expr = "None" if peer == ours else bytes_expr(peer)  # None: the same bytes
        out.append(f"    lambda: ({lit}, {bytes_expr(ours)}, {peer_expr}, {unpacked}),\n")
    out.append("]\n\nREAD_ONLY = [\n")
    for lit, peer in ro_lines:
        out.append(f"    ({lit}, {peer!r}),\n")
    out.append(''']


def packed(value):
    out = io.BytesIO()
    msgpack.pack(value, out)
    return out.getvalue()


def unpacked(data):
    return msgpack.unpack(io.BytesIO(data))


for i, case in enumerate(CASES):
    gc.collect()
    value, ours, peer, expected = case()
    got = packed(value)
    same = got == ours
    shown = "" if same else got[:40]
    value = got = None  # the large cases need the room
    gc.collect()
    from_ours = unpacked(ours) == expected
    from_peer = from_ours if peer is None else unpacked(peer) == expected
    print(i, same, from_ours, from_peer, shown)

for value, peer in READ_ONLY:
    print(value, unpacked(peer) == value)
''')
    text = "".join(out)
    # Long values are written as expressions to keep the file small.
    for long_value, expr in [("z" * 65536, '"z" * 65536'), ("y" * 256, '"y" * 256'), ("y" * 255, '"y" * 255'),
                             (bytes(65536), "bytes(65536)"), (bytes(300), "bytes(300)"),
                             ("\u00e9" * 40, '"\\u00e9" * 40')]:
        text = text.replace(repr(long_value), expr)
    write("msgpack_peer.py", text)
    exp = []
    for i, (lit, ours, peer, unpacked) in enumerate(lines):
        exp.append(f"{i} True True True \n")
    for lit, peer in ro_lines:
        exp.append(f"{lit} True\n")
    write("msgpack_peer.py.exp", "".join(exp))


# ---- zlib ----

def gen_zlib():
    text = b"The quick brown fox jumps over the lazy dog. " * 20
    long_run = bytes(200000)
    raw = zlib.compressobj(9, zlib.DEFLATED, -15)
    raw_data = raw.compress(text) + raw.flush()
    cases = [
        ("zlib, default level", zlib.compress(text), 0),
        ("zlib, stored blocks", zlib.compress(text, 0), 0),
        ("zlib, empty", zlib.compress(b""), 0),
        ("zlib, window 9", zlib.compress(text, 9, 9) if hasattr(zlib, "compress") else b"", 15),
        ("zlib, 200000 zero bytes", zlib.compress(long_run, 9), 0),
        ("gzip", gzip.compress(text, mtime=0), 31),
        ("gzip, empty", gzip.compress(b"", mtime=0), 31),
        ("raw deflate", raw_data, -15),
    ]
    out = ['''# cpython-agrees
# needs: hashlib, zlib
# Generated by tools/gen_libmods_fixtures.py: zlib, gzip and raw deflate
# data made by CPython's zlib and gzip, decompressed by wbits. The output is
# shown through bytes() and a SHA-256 digest, which read the same for the
# bytearray the firmware returns and the bytes CPython does.
import hashlib
import zlib

CASES = [
''']
    for name, data, wbits in cases:
        out.append(f"    ({name!r}, {data!r}, {wbits}),\n")
    out.append(''']

for name, data, wbits in CASES:
    result = zlib.decompress(data, wbits)
    digest = hashlib.new("sha256", result).digest()
    print(name, len(data), len(result), bytes(result[:20]), digest.hex())
print(bytes(zlib.decompress(CASES[0][1])) == bytes(zlib.decompress(memoryview(CASES[0][1]))))
''')
    write("zlib_decompress.py", "".join(out))


# ---- AES ----

def openssl(cipher, key, iv, data):
    args = ["openssl", "enc", "-" + cipher, "-nopad", "-K", key.hex()]
    if iv is not None:
        args += ["-iv", iv.hex()]
    return subprocess.run(args, input=data, capture_output=True, check=True).stdout


def gen_aes():
    k128 = bytes(range(16))
    k192 = bytes(range(24))
    k256 = bytes(range(32))
    pt = bytes.fromhex("00112233445566778899aabbccddeeff")
    iv = bytes.fromhex("f0e1d2c3b4a5968778695a4b3c2d1e0f")
    msg64 = bytes((i * 7 + 3) & 0xFF for i in range(64))
    msg20 = b"twenty bytes of text"
    ecb = [(k, openssl(f"aes-{len(k) * 8}-ecb", k, None, pt)) for k in (k128, k192, k256)]
    cbc = [(k, openssl(f"aes-{len(k) * 8}-cbc", k, iv, msg64)) for k in (k128, k192, k256)]
    ctr = [(k, openssl(f"aes-{len(k) * 8}-ctr", k, iv, msg20)) for k in (k128, k256)]
    # Two CTR calls of 10 bytes: the second starts from the next counter block.
    iv_next = (int.from_bytes(iv, "big") + 1).to_bytes(16, "big")
    ctr_split = openssl("aes-128-ctr", k128, iv, msg20[:10]) + openssl("aes-128-ctr", k128, iv_next, msg20[10:])
    out = [f'''# Generated by tools/gen_libmods_fixtures.py: aesio against `openssl enc`.
# The expected output holds openssl's ciphertexts: FIPS-197's example
# vectors in ECB, CBC over 64 bytes in one call and in four chained calls,
# CTR in one call and in two calls of 10 bytes (each call starts a new
# counter block), and every decryption back to the plain text.
import aesio

PT = {pt!r}
IV = {iv!r}
MSG64 = {msg64!r}
MSG20 = {msg20!r}
KEYS = [bytes(range(16)), bytes(range(24)), bytes(range(32))]

for key in KEYS:
    aes = aesio.AES(key)
    out = bytearray(16)
    aes.encrypt_into(PT, out)
    back = bytearray(16)
    aes.decrypt_into(out, back)
    print("ecb", len(key) * 8, bytes(out).hex(), back == PT)

for key in KEYS:
    whole = bytearray(64)
    aesio.AES(key, aesio.MODE_CBC, IV).encrypt_into(MSG64, whole)
    aes = aesio.AES(key, aesio.MODE_CBC, IV)
    parts = bytearray(64)
    for i in range(0, 64, 16):
        piece = bytearray(16)
        aes.encrypt_into(MSG64[i:i + 16], piece)
        parts[i:i + 16] = piece
    back = bytearray(64)
    aesio.AES(key, aesio.MODE_CBC, IV).decrypt_into(whole, back)
    print("cbc", len(key) * 8, bytes(whole).hex(), parts == whole, back == MSG64)

for key in (KEYS[0], KEYS[2]):
    out = bytearray(20)
    aesio.AES(key, aesio.MODE_CTR, IV).encrypt_into(MSG20, out)
    back = bytearray(20)
    aesio.AES(key, aesio.MODE_CTR, IV).decrypt_into(out, back)
    print("ctr", len(key) * 8, bytes(out).hex(), back == MSG20)

aes = aesio.AES(KEYS[0], aesio.MODE_CTR, IV)
a = bytearray(10)
b = bytearray(10)
aes.encrypt_into(MSG20[:10], a)
aes.encrypt_into(MSG20[10:], b)
print("ctr split", bytes(a + b).hex())
''']
    write("aesio_vectors.py", "".join(out))
    exp = []
    for k, c in ecb:
        exp.append(f"ecb {len(k) * 8} {c.hex()} True\n")
    for k, c in cbc:
        exp.append(f"cbc {len(k) * 8} {c.hex()} True True\n")
    for k, c in ctr:
        exp.append(f"ctr {len(k) * 8} {c.hex()} True\n")
    exp.append(f"ctr split {ctr_split.hex()}\n")
    write("aesio_vectors.py.exp", "".join(exp))


if __name__ == "__main__":
    gen_msgpack()
    gen_zlib()
    gen_aes()
