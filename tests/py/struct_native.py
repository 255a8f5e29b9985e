# Hand-checked expected output: the native layout is that of the 32-bit
# board (l and L are 4 bytes, every value aligned to its own size, relative
# to the start of the packed data), the errors carry this system's own
# texts, and a half float too large for binary16 packs as infinity.
import struct


def attempt(thunk):
    try:
        print(thunk())
    except Exception as e:
        print(type(e).__name__, e)


print(struct.calcsize('bi'), struct.calcsize('b'), struct.calcsize('bh'), struct.calcsize('bq'), struct.calcsize('l'))
print(struct.calcsize('hbi'), struct.calcsize('b3h'), struct.calcsize('3sI'), struct.calcsize('bxh'), struct.calcsize('e'))
print(struct.calcsize('@bd'), struct.calcsize('ib'), struct.calcsize('='))
print(struct.pack('bi', 1, 2), struct.pack('bh', -1, 0x102), struct.pack('bxq', 1, 2))
print(struct.unpack('bi', b'\x01\x00\x00\x00\x02\x00\x00\x00'), struct.unpack('bq', struct.pack('bq', 3, -4)))
print(struct.pack('<e', 1e6), struct.pack('<e', -1e6), struct.pack('<e', 65520.0), struct.pack('<e', 1e-9))

# Errors, with a value count checked before anything is written.
attempt(lambda: struct.pack('b', 1, 2))
attempt(lambda: struct.pack('3b', 1, 2))
attempt(lambda: struct.pack('<b', 200))
attempt(lambda: struct.pack('<B', -1))
attempt(lambda: struct.pack('<H', 65536))
attempt(lambda: struct.pack('<q', 2 ** 63))
attempt(lambda: struct.pack('<i', 'x'))
attempt(lambda: struct.unpack('<H', b'\x00'))
attempt(lambda: struct.unpack('<H', b'\x00\x00\x00'))
attempt(lambda: struct.unpack_from('<I', b'\x00\x01\x02', 1))
attempt(lambda: struct.unpack_from('<H', b'\x00\x01', -3))
attempt(lambda: struct.pack_into('<H', bytearray(2), -1, 5))
attempt(lambda: struct.pack_into('<H', bytearray(2), -3, 5))
attempt(lambda: struct.pack_into('<I', bytearray(3), 0, 5))
attempt(lambda: struct.pack_into('<H', b'ab', 0, 5))
attempt(lambda: struct.calcsize('=b'))
attempt(lambda: struct.calcsize('<y'))
attempt(lambda: struct.calcsize('3'))
attempt(lambda: struct.calcsize('4000000000q'))
attempt(lambda: struct.calcsize('99999999999999999999b'))
buf = bytearray(4)
attempt(lambda: struct.pack_into('<HH', buf, 0, 1, 2, 3))
attempt(lambda: struct.pack_into('<HH', buf, 0, 1))
print(buf)
struct.pack_into('<HH', buf, 0, 1, 2)
print(buf)
