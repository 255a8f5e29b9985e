# cpython-agrees
# struct with the standard layouts, which every platform packs alike.
import struct

print(struct.calcsize('<bi'), struct.calcsize('>hq'), struct.calcsize('!3sxH'), struct.calcsize('<'))
print(struct.pack('>H', 1), struct.pack('<h', -2), struct.pack('!i', -1), struct.pack('>I', 0xDEADBEEF))
print(struct.pack('<bBhHiIlLqQ', -128, 255, -32768, 65535, -2**31, 2**32 - 1, 7, 8, -2**63, 2**64 - 1))
print(struct.pack('>q', 2**62 + 12345), struct.pack('<Q', 2**40 + 1), struct.pack('>l', 2**31 - 1))
print(struct.pack('3s', b'a'), struct.pack('<2s', b'abcdef'), struct.pack('<0s', b'x'), struct.pack('<x2xb', 5))
print(struct.pack('<3h', 1, 2, 3), struct.pack('>2b2H', 1, -1, 2, 3))
print(struct.unpack('<I', b'\xff\xff\xff\xff'), struct.unpack('>i', b'\xff\xff\xff\xfe'))
print(struct.unpack('<q', b'\x00' * 7 + b'\x80'), struct.unpack('>Q', b'\xff' * 8), struct.unpack('<Q', b'\x01' + b'\x00' * 7))
print(struct.unpack('<hH', b'\xff\xff\xff\xff'), struct.unpack('>bB', b'\x80\x80'))
print(struct.unpack('<4sxb', b'abcd\x00\x07'), struct.unpack('!2h', b'\x00\x01\xff\xfe'))

# Floats that are exact in single precision read back unchanged.
print(struct.pack('<f', 1.5), struct.pack('>f', -0.25), struct.pack('<d', 1.5), struct.pack('>d', -2.0))
print(struct.unpack('<f', struct.pack('<f', 3.125)), struct.unpack('>d', struct.pack('>d', 0.375)))
print(struct.unpack('<f', b'\x00\x00\x80\x7f'), struct.unpack('>f', b'\xff\x80\x00\x00'))

# Half precision: normal, subnormal, signed zero, infinities and rounding.
for v in [1.0, -2.0, 0.5, 65504.0, 2.0 ** -14, 2.0 ** -24, 3 * 2.0 ** -20, 0.0, -0.0, 1 + 2.0 ** -10, 3.14, float('inf'), -float('inf')]:
    back = struct.unpack('<e', struct.pack('<e', v))[0]
    print(struct.pack('<e', v), struct.pack('>e', v), back == v, abs(back - v) < 0.002)
print(struct.unpack('<e', b'\x00\x7c'), struct.unpack('<e', b'\x00\xfc'), struct.unpack('<e', b'\x01\x00')[0] == 2.0 ** -24)
print(struct.unpack('>e', b'\x3c\x00'), struct.unpack('<e', b'\xff\x7b'), struct.unpack('<e', b'\x00\x80'))

# unpack_from with an offset, negative offsets and keywords; pack_into.
print(struct.unpack_from('<H', b'\x00\x01\x02', 1), struct.unpack_from('<H', b'\x00\x01\x02'))
print(struct.unpack_from('>H', b'\x00\x01\x02', -2), struct.unpack_from('<b', buffer=b'\x05\x06', offset=1))
buf = bytearray(8)
struct.pack_into('<hI', buf, 1, -3, 0x01020304)
print(buf)
struct.pack_into('>H', buf, -2, 0xABCD)
print(buf)
view = memoryview(buf)
struct.pack_into('<b', view, 0, 9)
print(buf, struct.unpack('<8B', buf), struct.unpack('<8B', view))
print(struct.unpack('<2H', bytearray(b'\x01\x00\x02\x00')), struct.unpack('<I', memoryview(b'abcd')))
