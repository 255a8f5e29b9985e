# The messages of builtins whose error texts are this system's own, and
# the three-argument pow this system does not offer; CPython words these
# differently (or computes pow), so the expected output is hand-checked.
class C:
    pass


for f in (lambda: min([]), lambda: max([], key=len), lambda: sorted([2, 1], len), lambda: pow(2, 3, 5),
          lambda: chr(-1), lambda: chr(0x110000), lambda: ord("abc"), lambda: ord(b"xy"),
          lambda: getattr(C(), "missing"), lambda: getattr(C(), 7), lambda: setattr(C(), None, 1)):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__ + ":", e)
print(max([], default="fallback"), min([], key=len, default=0))
