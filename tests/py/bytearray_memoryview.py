# cpython-agrees
# bytearray as a mutable byte string, and memoryview as a window that reads
# and writes another object's bytes without copying them.
print(bytearray(), bytearray(3), bytearray(b'ab'), bytearray('h\u00e9', 'utf-8'), bytearray([1, 2, 255]))
print(bytearray(range(3)), bytearray(bytearray(b'x')), bytearray(memoryview(b'mv')), repr(bytearray(b'q"\'\n')))
ba = bytearray(b'hello')
ba[0] = 72
ba.append(33)
ba.extend(b' you')
ba.extend([46, 46])
print(ba, len(ba), ba[1], ba[-1], ba[1:4], ba[:0], list(ba[:3]), bytes(ba))
ba[1:3] = b'EY'
print(ba)
ba[0:1] = b'Oh h'
print(ba)
ba[5:] = bytearray()
print(ba)
del ba[0:3]
print(ba)
ba[len(ba):] = ba
print(ba)

# The byte-string methods, each giving a new bytearray where bytes would.
t = bytearray(b'  one two  three ')
print(t.split(), t.strip(), t.lstrip(), t.rstrip(b' e'), t.upper(), t.find(b'two'), t.count(b'e'))
print(t.replace(b'e', b'E'), t.startswith(b'  o'), t.endswith(b'e '), t.partition(b'two'), t.rpartition(b'x'))
print(bytearray(b'a,b').split(b','), bytearray(b',').join([b'x', bytearray(b'y')]), bytearray(b'ab').center(6))
print(bytearray(b'AbC').lower(), bytearray(b'12').isdigit(), bytearray(b'\xde\xad').hex(), bytearray.fromhex('01 ff'))
print(bytearray(b'caf\xc3\xa9').decode(), bytearray(b'x\ny').splitlines(), bytearray(b'abcabc').rfind(b'b'))
s = bytearray(b'same')
print(s.strip() is s, s.replace(b'z', b'y') is s, s.strip() == s)

# Operators and comparisons with bytes.
print(bytearray(b'ab') + b'c', bytearray(b'ab') + bytearray(b'cd'), b'ab' + bytearray(b'c'), bytearray(b'ab') * 2)
x = bytearray(b'ab')
x += b'cd'
x *= 2
print(x, b'b' in x, b'bd' in x, bytearray(b'') in x)
print(bytearray(b'ab') == b'ab', b'ab' == bytearray(b'ab'), bytearray(b'ab') != b'ac', bytearray(b'a') < b'b')
print(bytearray(b'b') > bytearray(b'a'), bytearray(b'ab') <= b'ab', bytearray(b'ab') == 'ab', bool(bytearray()))

# memoryview: a writable view of a bytearray writes through to it.
buf = bytearray(4)
m = memoryview(buf)
m[1:3] = b'xy'
m[0] = 65
print(buf, len(m), m[1], m[-1], bytes(m), list(m), bytes(m[1:]), bytes(m[1:][1:]))
sub = m[2:4]
sub[0] = 90
print(buf, bytes(sub), len(sub))
print(bytes(memoryview(b'abc')), memoryview(b'abc')[1], bytes(memoryview(memoryview(b'xyz'))[1:]))
print(memoryview(bytearray(b'\x01\x02')).hex(), bytes(memoryview(b'abcdef')[::1]))
h = memoryview(bytearray(b'\x01\x00\x02\x00\x03\x00')).cast('H')
print(len(h), h[0], h[2], list(h))
h[1] = 513
print(bytes(h))
print(bytes(memoryview(bytearray(8)).cast('I')), len(memoryview(bytearray(6)).cast('B')))
try:
    memoryview(b'ab')[0] = 1
except TypeError as e:
    print('TypeError', e)
try:
    memoryview(123)
except TypeError:
    print('TypeError')
