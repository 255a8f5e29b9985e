# File objects on the drive: open modes, text and bytes reads and writes,
# seek and tell, line reading and iteration, and the errors of open.

with open("/notes.txt", "w") as f:
    print(type(f).__name__, f.write("héllo\n"), f.write("second line\n"), f.write("end"))
with open("/notes.txt") as f:
    print(repr(f.read()))
with open("/notes.txt", "rb") as f:
    print(type(f).__name__, f.read(3), f.tell())
    print(f.seek(-3, 2), f.read(), f.seek(0, 1))
    print(f.seek(1), f.read(2))
    try:
        f.seek(-1)
    except OSError as e:
        print("seek(-1):", e.args)
    print(f.seek(-100, 1), "clamped to the start")

# Text reads count characters, never splitting one.
with open("/notes.txt") as f:
    print(repr(f.read(2)), repr(f.read(1)), repr(f.readline()), repr(f.readline(3)))
    print(repr(f.readline()), repr(f.readline()), repr(f.readline()))

for line in open("/notes.txt"):
    print("line:", repr(line))
print(open("/notes.txt").readlines())

# Append, exclusive create, update modes.
with open("/notes.txt", "a") as f:
    f.write("!")
print(open("/notes.txt").read().endswith("end!"))
try:
    open("/notes.txt", "x")
except OSError as e:
    print("x on an existing file:", e.args)
with open("/new.bin", "xb") as f:
    f.write(b"0123456789")
with open("/new.bin", "r+b") as f:
    print(type(f).__name__, f.read(4))
    f.seek(2)
    f.write(b"AB")
    f.seek(0)
    print(f.read())
with open("/new.bin", "w+") as f:
    print(repr(f.read()), "truncated")
    f.write("xyz")
    f.seek(0)
    print(f.read())

# write with an offset and a length, and a file that grows past one sector.
with open("/big.bin", "wb") as f:
    print(f.write(b"hello", 1, 3), f.write(b"hello", 9, 3), f.write(b"hello", 2))
    for i in range(300):
        f.write(b"%03d|" % i)
with open("/big.bin", "rb") as f:
    data = f.read()
print(len(data), data.startswith(b"ellhe000|001|"), data.endswith(b"298|299|"))
with open("/big.bin", "rb") as f:
    f.seek(3 + 4 * 250)
    print(f.read(4), f.tell())
    print(len(f.read(10000)), f.read(5), f.read())

# Closing twice is harmless; a closed file refuses I/O.
f = open("/big.bin")
f.close()
f.close()
try:
    f.read()
except OSError as e:
    print("read after close:", e.args)

# Bad modes and missing files.
for mode in ("rw", "", "rbb", "r++", "rt b", "wa", "bt", "q"):
    try:
        open("/x.txt", mode)
        print(repr(mode), "opened")
    except ValueError as e:
        print(repr(mode), e)
try:
    open("missing.txt")
except OSError as e:
    print("missing:", e.args)
try:
    open("/lib/nope/x.txt", "w")
except OSError as e:
    print("no folder:", e.args)
try:
    open("/lib")
except OSError as e:
    print("a folder:", e.args)
print(repr(open("/code.py").read()))
print(str(open("/code.py")).startswith("<io.TextIOWrapper 0x"))
print(str(open("/code.py", "rb")).startswith("<io.FileIO 0x"))

# Invalid UTF-8 in a text file is refused, never made into a str.
with open("/bad.txt", "wb") as f:
    f.write(b"ok\n\xff\xfe\n")
with open("/bad.txt") as f:
    print(repr(f.readline()))
    try:
        f.readline()
    except UnicodeError:
        print("invalid UTF-8 refused")

# print writes into any stream with a write primitive.
with open("/p.txt", "w") as f:
    print("a", 1, [2], sep="-", end="!\n", file=f)
    print("second", file=f, flush=True)
print(repr(open("/p.txt").read()))
try:
    print("x", file=42)
except OSError as e:
    print(e)
with open("/code.py") as f:
    try:
        print("x", file=f)
    except OSError as e:
        print("read-only file:", e.args)
