# The os module on the drive: the current directory and relative paths,
# listings, directories, renames, stat and utime, statvfs, and the errors
# the drive gives (EEXIST, ENOENT, EISDIR, ENOTDIR, EPERM at the bare root).
import os

u = os.uname()
print(u.sysname, u.nodename, u.machine, u.version.startswith(u.release + " on "))
print(os.sep, os.unlink is os.remove, os.getcwd())
print(sorted(os.listdir()))
print(os.listdir("/lib"), os.listdir("/sd"))
print(os.stat("/"))
print(os.stat("/code.py"))
print(os.stat("/lib")[0] == 0x4000, os.stat("/lib/")[0] == 0x4000)

# Relative paths follow the current directory; ".." is resolved first.
os.mkdir("/work")
os.chdir("/work")
print(os.getcwd())
with open("x.py", "w") as f:
    f.write("1234")
print(os.stat("x.py")[6], os.stat("/work/x.py")[6], os.listdir())
print("work" in os.listdir(".."), "x.py" in os.listdir("../work/"))
os.mkdir("sub")
os.chdir("sub")
print(os.getcwd(), os.listdir("../.."))
os.chdir("/work/../lib")
print(os.getcwd())
os.chdir("..")
print(os.getcwd())
try:
    os.chdir("/nowhere")
except OSError as e:
    print("chdir to a missing folder:", e.args, os.getcwd())
os.chdir("/")

# Errors of the directory functions.
cases = (
    (os.mkdir, "/"), (os.mkdir, "/work"), (os.remove, "/work"), (os.rmdir, "/work/x.py"),
    (os.rmdir, "/missing"), (os.remove, "/missing"), (os.listdir, "/missing"), (os.stat, "/missing"),
    (os.remove, "/"), (os.rmdir, "/"), (os.utime, "/"),
)
for fn, path in cases:
    try:
        if fn is os.utime:
            fn(path, (0, 0))
        else:
            fn(path)
        print("no error")
    except OSError as e:
        print(e.args)

# rename moves and replaces files, but never replaces a folder.
os.rename("/work/x.py", "/work/y.py")
with open("/work/z.py", "w") as f:
    f.write("zz")
os.rename("/work/y.py", "/work/z.py")
print(sorted(os.listdir("/work")), open("/work/z.py").read())
try:
    os.rename("/work/z.py", "/work/sub")
except OSError as e:
    print("rename onto a folder:", e.args)
try:
    os.rename("/", "/elsewhere")
except OSError as e:
    print("rename of the root:", e.args)
os.chdir("/work")
os.rename("z.py", "w.py")
print(os.listdir())
os.chdir("/")

# utime sets the FAT date from the first time, to an even second.
os.utime("/work/w.py", (1700000001, 5))
print(os.stat("/work/w.py")[7:])
for t in (315532800, 4354819199, 2208988800):
    os.utime("/work/w.py", (t, 0))
    print(os.stat("/work/w.py")[8])
for times in ((315532799, 0), (4354819200, 0), (-1, 0)):
    try:
        os.utime("/work/w.py", times)
    except OverflowError as e:
        print("OverflowError:", e)
for times in ([1, 2], (1,), (1, "x")):
    try:
        os.utime("/work/w.py", times)
    except (TypeError, ValueError) as e:
        print(type(e).__name__)

st = os.statvfs("/")
print(len(st), st[0] == st[1], st[0] % 512, st[3] <= st[2], st[3] == st[4], st[9])
print(os.statvfs("/lib") == st)
try:
    os.urandom(4)
except NotImplementedError as e:
    print(e)
os.sync()

os.remove("/work/w.py")
os.rmdir("/work/sub")
os.rmdir("/work")
print(sorted(os.listdir("/")))
