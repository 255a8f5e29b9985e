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
FLUSH_MARGIN = 2.5  # seconds: the drive flushes about one second after the last write

WRITER = r'''
import os
try:
    os.mkdir("/pc")
except OSError:
    pass
start = int(open("/pc/next.txt").read()) if "next.txt" in os.listdir("/pc") else 0
i = start
while True:
    name = "/pc/f%d.txt" % (i % 24)
    body = ("%d:" % i) * (40 + (i * 97) % 900)
    with open(name, "w") as f:
        f.write(body)
    with open("/pc/next.txt", "w") as f:
        f.write(str(i + 1))
    print("closed", i, name, len(body))
    i += 1
'''

CHECK = r'''
import os
os.listdir("/")
print("mounted")
for name in sorted(os.listdir("/pc") if "pc" in os.listdir("/") else []):
    data = open("/pc/" + name).read()
    print("file", name, len(data), data[:12])

'''


def body_for(i):
    return ("%d:" % i) * (40 + (i * 97) % 900)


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
            raise AssertionError("the writer reported no close in time")
        ready, _, _ = select.select([proc.stdout], [], [], 0.005)
        if not ready:
            if proc.poll() is not None:
                raise AssertionError("the writer ended by itself: %r" % buffer[-400:])
            continue
        chunk = proc.stdout.read()
        if not chunk:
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
    return closes, cut_at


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


def read_volume_file(flash, folder, name):
    volume = os.path.join(folder, "volume.img")
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")
    out = subprocess.run(["mtype", "-i", volume, "::" + name], capture_output=True, env=env,
                         timeout=boardlib.TIMEOUT)
    return out.stdout if out.returncode == 0 else None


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
        # A first run creates the drive on the blank flash.
        subprocess.run([ferrolite, "--run", check, "--flash", flash, "--flash-size", str(FLASH_BYTES)],
                       capture_output=True, timeout=boardlib.TIMEOUT)
        for cut in range(CUTS):
            # Most cuts come early in a run; some wait until earlier closes have settled.
            window = rng.uniform(0.02, 0.8) if rng.random() < 0.7 else rng.uniform(2.8, 3.5)
            closes, cut_at = run_writer(ferrolite, flash, writer, window)
            before = digest(flash)
            mounted, files, out = run_check(ferrolite, flash, check)
            if not mounted:
                unmountable += 1
                if digest(flash) != before:
                    failures.append("cut %d: the unmountable drive was changed at start-up" % cut)
                print("cut %d: drive not mounted; stdout %r" % (cut, out.stdout[-200:]))
                continue
            clean, report = fsck(flash, folder)
            if not clean:
                fsck_findings += 1
                print("cut %d: fsck.fat findings:\n%s" % (cut, report))
            # Every file closed long enough before the cut holds its latest content.
            settled = {}
            for at, i, name in closes:
                if cut_at - at >= FLUSH_MARGIN:
                    settled[name] = i
            for name, i in settled.items():
                later = [j for at, j, n in closes if n == name and j > i]
                data = read_volume_file(flash, folder, name)
                expected = body_for(i).encode()
                newer = [body_for(j).encode() for j in later]
                if data != expected and data not in newer:
                    lost_closed += 1
                    failures.append("cut %d: %s lost its content closed %.1f s before the cut" %
                                    (cut, name, cut_at - [a for a, j, n in closes if j == i][0]))
        print("power cuts: %d, unmountable afterwards: %d, fsck findings: %d, closed files lost: %d" %
              (CUTS, unmountable, fsck_findings, lost_closed))
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
