# Hand-checked expected output: the rules in which array, bytearray and
# memoryview differ from CPython on purpose (raw-byte extension from a
# buffer, comparisons by raw bytes, membership, stepped slices) and this
# system's own error texts.
from array import array


def setitem(o, k, v):
    o[k] = v


def attempt(thunk):
    try:
        print(thunk())
    except Exception as e:
        print(type(e).__name__, e)


# Construction errors.
attempt(lambda: array('x'))
attempt(lambda: array('\x01'))
attempt(lambda: array('H', [70000]))
attempt(lambda: array('b', [-129]))
attempt(lambda: array('B', [-1]))
attempt(lambda: array('i', b'\x01\x00'))
attempt(lambda: array('i', 'ab'))
attempt(lambda: bytearray('ab'))
attempt(lambda: bytearray(3, 'x'))
attempt(lambda: bytearray(-1))
attempt(lambda: bytearray([256]))

# extend and + with a buffer copy its raw bytes, whole items only.
a = array('h', [1])
a.extend(b'\x02\x00\x03\x00')
print(a)
attempt(lambda: a.extend(b'\x04'))
print(a)
print(a + b'\x05\x00', a + bytearray(b'\xff\xff'), a + array('b', [6, 0]))
attempt(lambda: a + b'\x01')
attempt(lambda: a + [1])
attempt(lambda: bytearray(b'a') + 'b')
s = bytearray(b'ab')
s.extend(s)
s.extend(memoryview(s)[1:3])
print(s)

# Comparisons by raw bytes: codes must agree once folded to lower case, no
# float codes, and an ordering needs an unsigned side.
print(array('h', [1]) == array('H', [1]), array('b', [-1]) == array('B', [255]), bytearray(b'\x01') == array('b', [1]))
print(array('B', [1, 2]) < array('B', [1, 3]), array('b', [5]) < array('B', [6]), bytearray(b'a') == [97])
attempt(lambda: array('f', [1.0]) == array('f', [1.0]))
attempt(lambda: array('b', [1]) == array('h', [1]))
attempt(lambda: array('b', [1]) < array('b', [2]))

# Membership: a byte substring of a bytearray; numbers are refused.
print(b'bc' in bytearray(b'abc'), b'x' in array('b', [120]), 'a' in array('b', [97]), None in bytearray(b'a'))
attempt(lambda: 'a' in bytearray(b'a'))
attempt(lambda: 98 in bytearray(b'abc'))
attempt(lambda: 1.5 in memoryview(b'a'))

# Slices: step 1 only; assignment from the array types or bytes.
attempt(lambda: bytearray(b'abcd')[::2])
attempt(lambda: array('b', [1, 2])[::-1])
b = bytearray(b'abcd')
attempt(lambda: setitem(b, slice(0, 1), [1]))
attempt(lambda: setitem(array('h', [1, 2]), slice(0, 1), b'\x01\x00'))
attempt(lambda: setitem(array('h', [1, 2]), slice(0, 1), array('b', [1, 2])))
h = array('h', [1, 2, 3])
h[0:2] = array('H', [7])
print(h)
h[1:] = memoryview(array('h', [8, 9]))
print(h)

# memoryview: writes need a writable view of the same length.
m = memoryview(bytearray(4))
attempt(lambda: setitem(m, slice(1, 3), b'x'))
attempt(lambda: setitem(m, 0, 256))
attempt(lambda: setitem(memoryview(b'ab'), slice(0, 1), b'z'))
attempt(lambda: m + m)
attempt(lambda: memoryview(bytearray(6)).cast('i'))
attempt(lambda: memoryview(bytearray(8))[1:7].cast('H'))
attempt(lambda: memoryview(bytearray(8))[2:6].cast('I'))
attempt(lambda: memoryview(bytearray(4)).cast('x'))
w = memoryview(bytearray(b'\x00\x01\x02\x03\x04\x05\x06\x07'))
print(w[4:8].cast('I')[0], w[2:6].cast('H')[1], w[2:].cast('h').cast('B')[0])
v = memoryview(array('h', [1, 2, 3]))
v[1] = -5
print(v[1], list(v), bytes(v))
print(bytearray(b'x\x00'), array('f', [0.5, -2.0]), array('e', [1.5, 65504.0, 1e6]), bytes(array('e', [1.0])))

# Counts that are integers of any kind: bools count, and a count beyond a
# machine word or the heap raises instead of being taken for an iterable.
print(bytearray(True), bytes(True), bytearray(False))
attempt(lambda: bytearray(2 ** 31))
attempt(lambda: bytes(2 ** 31))
attempt(lambda: len(bytearray(2 ** 30 + 5)))
