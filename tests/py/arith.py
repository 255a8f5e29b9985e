# cpython-agrees
print(7 + 3, 7 - 3, 7 * 3, 7 / 2, 7 // 2, 7 % 3, -7 // 2, -7 % 3, 2 ** 10)
print(1 << 40, (1 << 70) // 3, -(1 << 65) % 7, 10 ** 20 + 1, -(2 ** 64))
print(3.0 // 2, -3.5 % 2, 2.5 * 4, 0.5 + 0.25, 7 / 2 == 3.5)
print(int("ff", 16), int("-12"), float("1.5"), int(7.9), int(-7.9), float(3))
print(5 & 3, 5 | 3, 5 ^ 3, ~5, 255 >> 4, True + True, -(1 << 100) >> 98)
print(3 < 4 < 5, 3 < 4 > 5, 1 == 1.0, 2 ** -1, (1 << 64) == 2 ** 64)
x = 10
x += 5
x *= 2
x //= 4
x -= 1
print(x)
for a, b in ((1, 0), (1.0, 0), (5, 0.0)):
    for op in ("/", "//", "%"):
        try:
            if op == "/":
                a / b
            elif op == "//":
                a // b
            else:
                a % b
        except ZeroDivisionError as e:
            print(a, op, b, "->", type(e).__name__)
