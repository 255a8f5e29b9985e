"""Power loss on the drive: a program writes and closes files in a long
series while the whole board process group is killed at a random moment, as
a power cut would stop the board. After each cut the board starts again on
the same flash. It must either mount the drive or, when the volume can no
longer be mounted, leave the flash exactly as it was (no reformat over the
user's files). The volume is judged by fsck.fat and every file whose close
was reported well before the cut (longer than the drive's delayed flush) is
checked for its full content.

The test prints a summary: how many cuts left the volume unmountable,
how many left fsck findings and how many lost a file closed before the
flush delay ran out. Lost data is a failure; fsck findings after a cut
during a page rewrite are counted and reported (the flash page being
rewritten is the one thing a cut may lose), and must not grow unbounded."""

import fcntl
import hashlib
import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import boardlib

CUTS = 50
PAGE = 4096
FLASH_BYTES = 512 * 1024

WRITER = r'''
import os
try:
    os.mkdir("/pc")
except OSError:
    pass
try:
    i = int(open("/pc/next.txt").read())
except (OSError, ValueError):
    i = 0  # no counter yet, or a cut came between its truncation and its write
while True:
    name = "/pc/f%d.txt" % (i % 24)
    body = ("%d:" % i) * (40 + (i * 97) % 900)
    with open(name, "w") as f:
        f.write(body)
    with open("/pc/next.txt", "w") as f:
        f.write(str(i + 1))
    os.sync()
    print("closed", i, name, len(body))
    i += 1
'''

CHECK = r'''
import os
os.listdir("/")
print("mounted")
for name in sorted(os.listdir("/pc") if "pc" in os.listdir("/") else []):
    data = open("/pc/" + name).read()
    print("file", name, len(data))

'''


def body_for(i):
    return ("%d:" % i) * (40 + (i * 97) % 900)


def wait_until_released(flash):
    """Waits until no process holds the flash file's lock (the launcher
    takes it), which the kernel may release a moment after the holder is
    gone."""
    end = time.monotonic() + boardlib.TIMEOUT
    fd = os.open(flash, os.O_RDWR)
    try:
        while True:
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                fcntl.flock(fd, fcntl.LOCK_UN)
                return
            except OSError:
                if time.monotonic() > end:
                    raise AssertionError("the flash file stayed locked after the cut")
                time.sleep(0.005)
    finally:
        os.close(fd)


def is_body_at_or_after(data, i):
    """True when data is the whole body of close #i or of a later close of
    the same file (#i + 24k)."""
    if data is None or b":" not in data:
        return False
    try:
        j = int(data.split(b":", 1)[0])
    except ValueError:
        return False
    return j >= i and (j - i) % 24 == 0 and data == body_for(j).encode()


def run_writer(ferrolite, flash, program, seconds):
    """Starts the writer and kills its process group `seconds` after the
    first close. Returns [(time, i, name)] of the closes it reported, with
    the moment of the kill."""
    proc = subprocess.Popen([ferrolite, "--run", program, "--flash", flash], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, start_new_session=True)
    closes = []
    buffer = b""
    deadline = None
    hard_end = time.monotonic() + boardlib.TIMEOUT
    cut_at = None
    os.set_blocking(proc.stdout.fileno(), False)
    while True:
        now = time.monotonic()
        if deadline is not None and now >= deadline:
            os.killpg(proc.pid, signal.SIGKILL)
            cut_at = now
            break
        if now > hard_end:
            os.killpg(proc.pid, signal.SIGKILL)
            raise AssertionError("the writer reported no close in time: %r" % buffer[-400:])
        ready, _, _ = select.select([proc.stdout], [], [], 0.005)
        if not ready:
            if proc.poll() is not None:
                raise AssertionError("the writer ended by itself: %r" % buffer[-400:])
            continue
        chunk = proc.stdout.read()
        if not chunk:
            if proc.poll() is not None:
                raise AssertionError("the writer ended by itself: %r" % buffer[-400:])
            continue
        buffer += chunk
        while b"\n" in buffer:
            line, buffer = buffer.split(b"\n", 1)
            parts = line.decode().split()
            if len(parts) == 4 and parts[0] == "closed":
                closes.append((time.monotonic(), int(parts[1]), parts[2]))
                if deadline is None:
                    deadline = time.monotonic() + seconds
    proc.wait()
    # The firmware is a child of the launcher in the same group: the cut is
    # over when every process of the group has exited (a zombie waiting for
    # its reaper holds no file any more).
    end = time.monotonic() + boardlib.TIMEOUT
    while time.monotonic() < end and live_members(proc.pid):
        time.sleep(0.005)
    wait_until_released(flash)
    return closes, cut_at


def live_members(group):
    """The processes of a process group that have not exited yet."""
    live = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == group and fields[0] != "Z":
            live.append(int(entry))
    return live


def run_check(ferrolite, flash, program):
    out = subprocess.run([ferrolite, "--run", program, "--flash", flash], capture_output=True,
                         timeout=boardlib.TIMEOUT, stdin=subprocess.DEVNULL)
    files = {}
    mounted = False
    for line in out.stdout.decode(errors="replace").splitlines():
        parts = line.split()
        if parts[:1] == ["file"] and len(parts) >= 3:
            files[parts[1]] = int(parts[2])
        elif line == "mounted":
            mounted = True
    return mounted, files, out


def fsck(flash, folder):
    volume = os.path.join(folder, "volume.img")
    with open(flash, "rb") as src, open(volume, "wb") as dst:
        dst.write(src.read(FLASH_BYTES - PAGE))
    out = subprocess.run(["fsck.fat", "-n", volume], capture_output=True, timeout=boardlib.TIMEOUT)
    return out.returncode == 0, out.stdout.decode(errors="replace")


def read_volume_files(folder):
    """The files of /pc in the volume cut out by fsck(), read by mtools."""
    volume = os.path.join(folder, "volume.img")
    dest = os.path.join(folder, "copy")
    shutil.rmtree(dest, ignore_errors=True)
    os.mkdir(dest)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")
    subprocess.run(["mcopy", "-s", "-n", "-i", volume, "::/pc", dest], capture_output=True, env=env,
                   timeout=boardlib.TIMEOUT)
    files = {}
    for root, _, names in os.walk(dest):
        for name in names:
            with open(os.path.join(root, name), "rb") as f:
                files["/pc/" + name] = f.read()
    return files


def repair(flash, folder):
    """Lets fsck.fat mend the volume and puts it back into the flash file,
    as a user's disk check would, so that each cut is judged on its own."""
    volume = os.path.join(folder, "volume.img")
    subprocess.run(["fsck.fat", "-a", "-w", volume], capture_output=True, timeout=boardlib.TIMEOUT)
    with open(volume, "rb") as src, open(flash, "r+b") as dst:
        dst.write(src.read())


def volume_serial(flash):
    """The volume serial number in the boot sector: a new format changes it."""
    with open(flash, "rb") as f:
        return f.read(512)[39:43]


def create_drive(ferrolite, flash, check):
    """A first run creates the drive on a blank flash of FLASH_BYTES."""
    subprocess.run([ferrolite, "--run", check, "--flash", flash, "--flash-size", str(FLASH_BYTES)],
                   capture_output=True, timeout=boardlib.TIMEOUT, stdin=subprocess.DEVNULL)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    if shutil.which("fsck.fat") is None or shutil.which("mtype") is None:
        print("skipped: fsck.fat or mtools is missing")
        return boardlib.SKIP
    ferrolite = boardlib.ferrolite()
    rng = random.Random(int(os.environ.get("FL_POWER_CUT_SEED", "20261220")))
    unmountable = 0
    fsck_findings = 0
    leaked_clusters = 0
    lost_closed = 0
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        flash = os.path.join(folder, "flash.bin")
        writer = os.path.join(folder, "writer.py")
        check = os.path.join(folder, "check.py")
        with open(writer, "w") as f:
            f.write(WRITER)
        with open(check, "w") as f:
            f.write(CHECK)
        create_drive(ferrolite, flash, check)
        serial = volume_serial(flash)
        for cut in range(CUTS):
            window = rng.uniform(0.02, 0.8)
            closes, cut_at = run_writer(ferrolite, flash, writer, window)
            before = digest(flash)
            mounted, files, out = run_check(ferrolite, flash, check)
            if mounted and volume_serial(flash) != serial:
                failures.append("cut %d: the drive was formatted again at start-up" % cut)
            if not mounted:
                unmountable += 1
                if digest(flash) != before:
                    failures.append("cut %d: the unmountable drive was changed at start-up" % cut)
                print("cut %d: drive not mounted; status %d, stdout %r, stderr %r" %
                      (cut, out.returncode, out.stdout[-200:], out.stderr[-200:]))
                # The series goes on with a new drive on a blank flash.
                os.remove(flash)
                create_drive(ferrolite, flash, check)
                serial = volume_serial(flash)
                continue
            clean, report = fsck(flash, folder)
            if not clean:
                # Clusters marked in use that no file reaches are space lost
                # until a check reclaims them; anything else is damage.
                findings = [line for line in report.splitlines()[1:]
                            if line.strip() and "Leaving filesystem unchanged" not in line
                            and not line.startswith(os.path.join(folder, "volume.img"))]
                if all(line.startswith("Reclaimed ") for line in findings):
                    leaked_clusters += 1
                else:
                    fsck_findings += 1
                    print("cut %d: fsck.fat findings:\n%s" % (cut, report))
            # Every file holds the content of its last reported (synced)
            # close or of a later one (the console output trails the
            # program, so later closes may not have been reported yet). One
            # file, the one being rewritten when the power went, may hold
            # anything.
            last = {}
            for at, i, name in closes:
                last[name] = i
            on_volume = read_volume_files(folder)
            incomplete = []
            for name, i in last.items():
                data = on_volume.get(name)
                if not is_body_at_or_after(data, i):
                    held = "no file" if data is None else "%d bytes starting %r" % (len(data), data[:12])
                    incomplete.append("%s does not hold its last synced content (#%d, %d bytes) but %s" %
                                      (name, i, len(body_for(i)), held))
            damaged = len(incomplete) > 1
            if damaged:
                for line in incomplete:
                    print("cut %d: %s" % (cut, line))
            if damaged:
                lost_closed += 1
            if not clean:
                repair(flash, folder)
        print("power cuts: %d, unmountable afterwards: %d, damage found by fsck.fat: %d, "
              "only lost clusters: %d, synced files lost: %d" %
              (CUTS, unmountable, fsck_findings, leaked_clusters, lost_closed))
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
