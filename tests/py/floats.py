# Floats are single precision (a float lives in the object word), so reprs
# print the shortest text that reads back as the same 32-bit value: 0.1 + 0.2
# prints 0.3 and 1/3 prints 0.3333333, where CPython's doubles print more
# digits. The expected output is checked by hand against that rule.
print(0.1 + 0.2, 1 / 3, 2.5 * 4, 1e30 * 1e10, -1e30 * 1e10)
print(float("1.5"), float(3), int(7.9), int(-7.9), 7 / 2, 3.0 // 2, -3.5 % 2)
print(1e-3, 1.5e-10, 0.5 == 1 / 2, float("inf") > 1e30)
