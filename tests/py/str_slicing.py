# cpython-agrees
# Slicing str by code point and bytes by byte, with every kind of step.
ascii_text = "abcdefghij"
wide = "h\u00e9\u20ac\U0001f600x\u00fc"   # characters of 1, 2, 3, 4, 1 and 2 bytes
data = b"0123456789"
slices = [
    (None, None, None), (2, None, None), (None, 3, None), (1, 4, None), (-3, None, None), (None, -2, None),
    (-4, -1, None), (5, 2, None), (100, None, None), (None, 100, None), (-100, 3, None), (3, 3, None),
    (None, None, 2), (1, None, 3), (None, None, -1), (None, None, -2), (4, 1, -1), (-1, -5, -2),
    (1, 8, 100), (None, None, -100), (8, None, -3), (-2, 0, -1), (2, 10, 4), (0, 0, -1),
]
for s in (ascii_text, wide, data):
    for start, stop, step in slices:
        print(repr(s[start:stop:step]), end=" ")
    print()
print(wide[-1], wide[3], wide[1:3], len(wide[::2]), wide[::-1] == "".join(reversed(wide)))
print(ascii_text[slice(1, None, 2)], data[slice(-2, None)], ascii_text[::-1][::-1] == ascii_text)
big = "x\u00e9" * 50
print(len(big[1::2]), big[1::2] == "\u00e9" * 50, big[-3:], big[10:14])
try:
    "abc"[::0]
except ValueError as e:
    print("ValueError", e)
try:
    "abc"[1.5:]
except TypeError:
    print("TypeError")
