# cpython-agrees
# The array type: construction, printing, item and slice access, growth,
# operators and the buffer it offers.
from array import array

print(array('h', [1, -2]), array('b'), array('B', [0, 255]), array('i', b'\x01\x00\x00\x00'))
print(array('H', range(5)), array('l', (x * x for x in range(4))), array('q', [-2**63, 2**63 - 1]))
print(array('Q', [2**64 - 1]), array('I', [2**32 - 1]), array('f', [1.5, -0.25]), array('d', [2.0]))
print(array('i', array('b', [1, 2, 3])), array('h', bytearray(b'\x01\x00\x02\x00')))

a = array('i', [1, 2, 3])
a.append(4)
a.extend([5, 6])
a.extend(array('i', [7]))
print(a, len(a), a[0], a[-1], a[2:5], a[:2], a[5:], a[6:100], a[-3:-1], a[4:2])
a[0] = -10
a[-1] = 80
print(a, list(a), [x for x in a if x > 4], sum(a))
for n in range(20):
    a.append(n)
print(len(a), a[-1], a[8:12])

# Slice assignment grows and shrinks the array like a list.
b = array('h', [1, 2, 3, 4, 5])
b[1:3] = array('h', [20, 30, 40, 50])
print(b)
b[0:4] = array('h')
print(b)
b[len(b):] = array('h', [6, 7])
print(b)
b[:] = b
print(b)
del b[1:3]
print(b)

# Operators.
c = array('b', [1, 2])
print(c + array('b', [3]), c * 3, 2 * c, c * 0, c * -1)
c += array('b', [9])
print(c)
c *= 2
print(c, bool(c), bool(array('b')))
print(array('b', [1, 2]) == array('b', [1, 2]), array('b', [1, 2]) == array('b', [1, 3]), array('B', [1]) < array('B', [2]))
print(array('B', [1, 2]) == b'\x01\x02', array('i') == [], array('b', [1]) != array('b', [1]))
print(bytes(array('h', [1, -1])), bytearray(array('H', [258])), bytes(array('B', [65, 66])))
print(memoryview(array('h', [1, 2, 3]))[1], len(memoryview(array('i', [1, 2]))))
for bad in [lambda: array('b', [1])[5], lambda: array('b')[-1]]:
    try:
        bad()
    except IndexError:
        print('IndexError')
