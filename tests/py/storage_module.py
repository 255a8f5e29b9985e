# The storage module and VfsFat over block devices written in Python: a RAM
# disk with the ioctl protocol and one with the older count/sync protocol,
# formatting, mounting beside the drive, the mount rules and their errors,
# a full disk, write protection and failing devices.
import gc
import os
import storage


class RAMDisk:
    # Blocks are kept as bytes objects, one per 512-byte block.
    def __init__(self, n, old_protocol=False):
        self.blocks = [bytes(512)] * n
        self.synced = 0
        if old_protocol:
            self.count = lambda: len(self.blocks)
            self.sync = self._sync
        else:
            self.ioctl = self._ioctl

    def readblocks(self, n, buf):
        for i in range(len(buf) // 512):
            buf[i * 512:(i + 1) * 512] = self.blocks[n + i]

    def writeblocks(self, n, buf):
        for i in range(len(buf) // 512):
            self.blocks[n + i] = buf[i * 512:(i + 1) * 512]

    def _sync(self):
        self.synced += 1

    def _ioctl(self, op, arg):
        if op == 3:
            self._sync()
        if op == 4:
            return len(self.blocks)
        if op == 5:
            return None  # the default block size, 512


disk = RAMDisk(128)
vfs = storage.VfsFat(disk)
print("unformatted volume made")
try:
    storage.mount(vfs, "/sd")
except OSError as e:
    print("mount without a file system:", e.args)

storage.VfsFat.mkfs(disk)
vfs = storage.VfsFat(disk)
print(repr(vfs.label), vfs.readonly)
storage.mount(vfs, "/sd")
print(os.listdir("/sd"), storage.getmount("/sd") is vfs, storage.getmount("/") is not vfs)
with open("/sd/data.bin", "wb") as f:
    f.write(b"abc" * 400)
os.mkdir("/sd/sub")
print(sorted(os.listdir("/sd")), os.stat("/sd/data.bin")[6], os.stat("/sd")[0] == 0x4000)
os.chdir("/sd/sub")
with open("inner.txt", "w") as f:
    f.write("inside")
print(os.getcwd(), os.listdir(), open("/sd/sub/inner.txt").read(), vfs.getcwd())
os.chdir("/")
print(os.listdir("/sd/sub"))

# The mount rules.
for fn, args in (
    (os.rename, ("/sd/data.bin", "/data.bin")),
    (os.mkdir, ("/sd",)),
    (os.mkdir, ("/sd/",)),
    (storage.mount, (storage.VfsFat(disk), "/sd")),
    (storage.mount, (storage.VfsFat(disk), "/sd/sub")),
    (storage.getmount, ("/sd/sub",)),
    (storage.remount, ("/sd/sub",)),
    (storage.umount, ("/nowhere",)),
):
    try:
        fn(*args)
        print("no error")
    except OSError as e:
        print(e.args)
try:
    storage.mount(vfs, "/nodir")
except RuntimeError as e:
    print(e)
try:
    storage.mount("not a volume", "/lib")
except TypeError as e:
    print(e)

st = os.statvfs("/sd")
print(st[0], st[2], st[3] < st[2], st[9])

# Python may not write while the volume is read-only for it.
storage.remount("/sd", readonly=True)
print(vfs.readonly)
for fn, args in ((open, ("/sd/new.txt", "w")), (os.mkdir, ("/sd/d",)), (os.remove, ("/sd/data.bin",))):
    try:
        fn(*args)
    except OSError as e:
        print("read-only:", e.args)
print(open("/sd/data.bin", "rb").read(6))
storage.remount("/sd", readonly=False)
vfs.label = "RAMDISK"
print(vfs.label)

# A full disk gives ENOSPC, never a short count.
try:
    with open("/sd/fill.bin", "wb") as f:
        chunk = b"x" * 512
        for i in range(1000):
            f.write(chunk)
except OSError as e:
    print("disk full:", e.args)
print(os.statvfs("/sd")[3])
os.remove("/sd/fill.bin")
print(os.statvfs("/sd")[3] > 0)

# Files dropped unclosed are finalised by collections, which may start inside
# the RAM disk's own readblocks or writeblocks during a write to the same
# volume: that write must come out whole.
for i in range(30):
    open("/sd/data.bin", "rb").read(1)
    open("/sd/sub/inner.txt").read(1)
with open("/sd/check.bin", "wb") as f:
    for i in range(60):
        f.write(b"%04d" % i * 40)
expected = b"".join([b"%04d" % i * 40 for i in range(60)])
print(len(expected), open("/sd/check.bin", "rb").read() == expected)
os.remove("/sd/check.bin")

os.sync()
print(disk.synced > 0)
storage.umount("/sd")
print(os.listdir("/sd"))
try:
    storage.umount("/sd")
except OSError as e:
    print("unmounted twice:", e.args)

# A mounted volume stays alive through its mount record alone.
storage.mount(storage.VfsFat(disk), "/sd")
gc.collect()
print(sorted(os.listdir("/sd")), open("/sd/data.bin", "rb").read(6))
storage.umount(storage.getmount("/sd"))

# An open file keeps its volume alive, and a listing its folder's volume.
f = storage.VfsFat(disk).open("/data.bin", "rb")
it = storage.VfsFat(disk).ilistdir("/")
gc.collect()
junk = [bytes(700) for i in range(60)]
print(f.read(6), [e[0] for e in it])
f.close()
del junk

# A second volume on "/" answers for the whole tree until it is unmounted;
# the drive's own record can never be unmounted.
storage.mount(storage.VfsFat(disk), "/")
print(sorted(os.listdir("/")), storage.getmount("/").label)
storage.umount("/")
print("code.py" in os.listdir("/"))
for target in ("/", storage.getmount("/")):
    try:
        storage.umount(target)
    except OSError as e:
        print("the drive stays:", e.args)
print(open("/code.py").read())

# The drive follows the same write-protection rules.
storage.remount("/", readonly=True)
print(storage.getmount("/").readonly)
try:
    open("/x.txt", "w")
except OSError as e:
    print("drive read-only:", e.args)
storage.remount("/", readonly=False)
with open("/x.txt", "w") as f:
    f.write("x")
os.remove("/x.txt")

# The older protocol: count() and sync().
old = RAMDisk(128, old_protocol=True)
storage.VfsFat.mkfs(old)
v = storage.VfsFat(old)
v.mount(False, False)
with v.open("/o.txt", "w") as f:
    f.write("old")
print(list(v.ilistdir()), list(v.ilistdir(b"/")), v.statvfs("/")[2])
storage.mount(v, "/lib")
print(os.listdir("/lib"))
os.sync()
print(old.synced > 0)
storage.umount(v)

# mount with mkfs formats a volume that has no file system.
fresh = RAMDisk(128)
v = storage.VfsFat(fresh)
v.mount(False, True)
print(list(v.ilistdir()), v.statvfs("/")[9])


# Devices that fail.
class NoFileSystemAnswer(RAMDisk):
    def readblocks(self, n, buf):
        return False


class Raising(RAMDisk):
    def readblocks(self, n, buf):
        raise ValueError("device says no")


class ReadOnly:
    def __init__(self, src):
        self.src = src

    def readblocks(self, n, buf):
        self.src.readblocks(n, buf)

    def ioctl(self, op, arg):
        return self.src.ioctl(op, arg)


try:
    storage.VfsFat(NoFileSystemAnswer(128))
except OSError as e:
    print("reads fail:", e.args)
try:
    storage.VfsFat(Raising(128))
except ValueError as e:
    print(e)
try:
    storage.VfsFat(object())
except AttributeError:
    print("no readblocks")
ro = storage.VfsFat(ReadOnly(disk))
try:
    ro.open("/new.txt", "w")
except OSError as e:
    print("device without writeblocks:", e.args)
print(ro.open("/data.bin", "rb").read(3))
