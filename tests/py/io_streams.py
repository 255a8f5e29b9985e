# io.StringIO and io.BytesIO, checked by hand: borrowing a str until the
# first write, capacity arguments, writing past the end, seeking rules,
# lines, closing, the context manager, and streams used by print and json.
import io
import json

text = "abc"
s = io.StringIO(text)
print(s.read(), s.tell())
s.write("d")
print(s.getvalue(), text, s.tell())
s.seek(1)
s.write("XY")
print(s.getvalue(), s.read(), s.tell())

b = io.BytesIO(10)
print(b.getvalue(), b.tell())
b = io.BytesIO()
b.seek(5)
b.write(b"x")
print(b.getvalue(), len(b.getvalue()))
b.seek(3)
print(b.seek(-100, 1), b.tell(), b.seek(-2, 2), b.seek(0, 2), b.read())
b.seek(100)
print(b.read(), b.tell())
b.seek(2)
b.write(b"long write past the old end")
print(b.getvalue())

u = io.StringIO("h\u00e9llo w\u00f6rld")
print(u.read(2), u.read(3), u.read())
lines = io.StringIO("one\ntwo\r\nthree")
print(list(lines))
lines.seek(0)
print(lines.readline(), lines.readline(2), lines.readline())
print(list(io.BytesIO(b"a\nb\n")))

for arg in [b"bytes", bytearray(b"array"), memoryview(b"view")]:
    c = io.BytesIO(arg)
    print(c.read(), c.getvalue())
print(io.StringIO(b"from bytes").getvalue(), io.BytesIO("from str").getvalue())

buf = bytearray(4)
r = io.BytesIO(b"123456")
print(r.readinto(buf), buf, r.readinto(buf), buf, r.readinto(buf))

c = io.StringIO("closing")
c.close()
c.close()
for op in [c.getvalue, c.read, lambda: c.write("x"), lambda: c.seek(0), c.tell, c.flush]:
    try:
        op()
        print("allowed")
    except ValueError as e:
        print(e)

with io.BytesIO(b"ctx") as f:
    print(f.read())
try:
    f.read()
except ValueError as e:
    print("after with:", e)

for bad in [-1, -100]:
    for kind in [io.StringIO, io.BytesIO]:
        try:
            kind(bad)
        except ValueError as e:
            print(kind.__name__, e)
for bad in [1.5, None, [1]]:
    try:
        io.BytesIO(bad)
    except TypeError:
        print(type(bad).__name__, "TypeError")
try:
    io.StringIO("a", "b")
except TypeError:
    print("two arguments: TypeError")

out = io.StringIO()
json.dump({"k": [1, 2]}, out)
out.write("\n")
print(out.getvalue(), end="")
print(repr(io.StringIO()).startswith("<io.StringIO 0x"), repr(io.BytesIO()).startswith("<io.BytesIO 0x"))
print(io.StringIO.__name__, io.BytesIO.__name__, io.open is open)

class Notes(io.StringIO):
    def count(self):
        return len(self.getvalue())

n = Notes("abc\ndef")
print(n.read(2), n.count())
n.write("Z")
json.dump([1], n)
print(n.getvalue(), list(Notes("x\ny")), io.BytesIO.__name__)

class Raw(io.BytesIO):
    pass

r = Raw(b"12")
print(r.read(), r.getvalue(), isinstance(r, io.BytesIO))

# Positions up to 2 GiB; a write that cannot grow the buffer leaves it as it was.
big = io.BytesIO(b"abc")
for args in [(-1,), (0x7FFFFFFF,), (1, 1), (0x7FFFFFFF, 2)]:
    try:
        print(big.seek(*args))
    except OSError as e:
        print("OSError", e.args[0])
big.seek(0x7FFFFFF0)
try:
    big.write(b"z")
except MemoryError:
    print("MemoryError")
print(big.tell(), big.getvalue())

empty = io.BytesIO(bytearray())
print(empty.write(bytearray()), empty.write(b""), empty.read(0), empty.getvalue(), io.StringIO("").read())
