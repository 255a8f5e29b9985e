# cpython-agrees
# needs: hashlib
# SHA-1 and SHA-256 digests against CPython's hashlib: data given to new,
# fed in pieces of every kind of buffer, digests taken while feeding goes on.
import hashlib

for name in ["sha1", "sha256"]:
    h = hashlib.new(name)
    print(name, h.digest_size, h.digest().hex())
    h = hashlib.new(name, b"abc")
    print(h.digest().hex())
    first = h.digest()
    print(first == h.digest())
    h.update(b"x")
    print(h.digest() == hashlib.new(name, b"abcx").digest(), h.digest() != first)
    h = hashlib.new(name)
    for piece in [b"", bytearray(b"The quick brown fox "), memoryview(b"jumps over the lazy dog"), b"."]:
        h.update(piece)
    print(h.digest().hex())
    million = hashlib.new(name)
    block = b"a" * 1000
    for i in range(1000):
        million.update(block)
    print(million.digest().hex())
