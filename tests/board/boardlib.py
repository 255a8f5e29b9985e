"""Helpers for the board tests: start the launcher on a pty console, talk to
it as a host would, and read its debug log and standard error."""

import os
import select
import signal
import subprocess
import sys
import tempfile
import time

import re
import shutil

# Console keys of the REPL.
CTRL_A, CTRL_B, CTRL_C, CTRL_D, CTRL_E = b"\x01", b"\x02", b"\x03", b"\x04", b"\x05"

# What the board writes while it waits after a run.
CLEAR_LINE = b"\x1b[2K\x1b[0G"
AUTO_RELOAD_ON = b"Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\r\n"
PRESS_ANY_KEY = b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n"
WAITING = CLEAR_LINE + AUTO_RELOAD_ON + b"\r\n" + PRESS_ANY_KEY
PROMPT = b">>> "
# Settings with the start-up safe-mode window written out: long enough for a test to
# connect before the first output (output while nobody is connected is dropped).
NO_WINDOW = b"FERROLITE_SAFE_MODE_DELAY = 1.0\n"
BANNER = b"Osterfield Ferrolite 0.1.0 on 2026-12-20; nRF54H20 DK with nrf54h20"
DEFAULT_UID = "F37A1C05E2409B6D"

TITLE = re.compile(rb"\x1b\]0;.*?\x1b\\", re.S)


def strip_titles(data):
    """The console bytes without the status line's terminal-title sequences."""
    return TITLE.sub(b"", data)

# Exit status of a board test that cannot run here (ctest's SKIP_RETURN_CODE).
SKIP = 77

# Large enough for the FERROLITE drive (the last page is the drive's scratch
# page); a smaller flash leaves the board without a drive.
FLASH_SIZE = "256K"

TIMEOUT = 30.0  # generous: a loaded machine or a sanitizer build is slow


def ferrolite():
    return sys.argv[1]


def wait_for(condition, what, timeout=TIMEOUT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.01)
    raise AssertionError("timed out waiting for " + what)


class Board:
    """One launcher with a pty console in a private temporary folder."""

    def __init__(self, folder=None, flash=None, extra=(), flash_size=FLASH_SIZE):
        self.tmp = tempfile.TemporaryDirectory() if folder is None else None
        self.folder = folder or self.tmp.name
        self.link = os.path.join(self.folder, "console")
        self.log = os.path.join(self.folder, "debug.log")
        self.stderr_path = os.path.join(self.folder, "stderr.txt")
        self.flash = flash or os.path.join(self.folder, "flash.bin")
        self.fd = None
        self.buffer = b""
        with open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen(
                [ferrolite(), "--console", "pty", "--console-link", self.link, "--flash", self.flash,
                 "--flash-size", flash_size, "--log", self.log, *extra],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        wait_for(lambda: os.path.islink(self.link) or self.proc.poll() is not None, "the console link")
        if self.proc.poll() is not None:
            raise AssertionError("ferrolite ended at once: " + self.stderr())

    def open(self):
        self.fd = os.open(self.link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.buffer = b""
        return self.fd

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def send(self, data):
        view = memoryview(data)
        end = time.monotonic() + TIMEOUT
        while view:
            select.select([], [self.fd], [], 1.0)
            try:
                n = os.write(self.fd, view)
                view = view[n:]
            except BlockingIOError:
                pass
            if time.monotonic() > end:
                raise AssertionError("the console does not take input")

    def read_some(self, wait=0.1):
        ready, _, _ = select.select([self.fd], [], [], wait)
        if ready:
            try:
                data = os.read(self.fd, 65536)
                self.buffer += data
                return data
            except (BlockingIOError, OSError):
                pass
        return b""

    def expect(self, pattern, timeout=TIMEOUT):
        """Reads until `pattern` has arrived; returns everything up to and
        including it, and keeps the rest."""
        end = time.monotonic() + timeout
        while pattern not in self.buffer:
            if time.monotonic() > end:
                raise AssertionError("timed out waiting for %r; got %r" % (pattern, self.buffer[-200:]))
            self.read_some()
        cut = self.buffer.index(pattern) + len(pattern)
        got, self.buffer = self.buffer[:cut], self.buffer[cut:]
        return got

    def expect_clean(self, pattern, timeout=TIMEOUT):
        """Like expect, on the bytes without terminal-title sequences."""
        end = time.monotonic() + timeout
        while pattern not in strip_titles(self.buffer):
            if time.monotonic() > end:
                raise AssertionError("timed out waiting for %r; got %r" % (pattern, strip_titles(self.buffer)[-300:]))
            self.read_some()
        clean = strip_titles(self.buffer)
        cut = clean.index(pattern) + len(pattern)
        self.buffer = clean[cut:]
        return clean[:cut]

    def repl(self):
        """Opens the console, waits for the run cycle's waiting screen, enters
        the REPL with a key and waits for the friendly prompt; a line typed
        and answered marks where this test's exchange starts."""
        self.open()
        self.expect_clean(PRESS_ANY_KEY)
        self.send(b"\r")
        self.expect(PROMPT)
        self.send(b"'sync'\r")
        self.expect(b"'sync'\r\n'sync'\r\n>>> ")

    def run_line(self, line):
        """Types one line at the prompt; returns what came between its echo
        and the next prompt."""
        self.send(line + b"\r")
        self.expect(line + b"\r\n")
        return self.expect(b">>> ")[:-4]

    def raw_repl(self):
        """From the friendly prompt into the raw REPL."""
        self.send(CTRL_A)
        self.expect(b"raw REPL; CTRL-B to exit\r\n>")

    def raw_exec(self, code):
        """Uploads code to the raw REPL; returns (output, error output)."""
        self.send(code + CTRL_D)
        self.expect(b"OK")
        out = self.expect(b"\x04")[:-1]
        err = self.expect(b"\x04")[:-1]
        self.expect(b">")
        return out, err

    def drive_states(self, count=1):
        """The (state, uid) pairs the firmwares logged at start, where state
        is created, mounted or missing; waits until there are `count`."""
        wait_for(lambda: len(re.findall(r"main: drive \w+ uid", self.log_text())) >= count,
                 "%d drive report(s) in the log" % count)
        return re.findall(r"main: drive (\w+) uid (\w+)", self.log_text())

    def log_text(self):
        try:
            with open(self.log, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def child_pids(self):
        pids = []
        for line in self.log_text().splitlines():
            if "firmware started (pid " in line:
                pids.append(int(line.split("(pid ")[1].rstrip(")")))
        return pids

    def stop(self):
        self.close()
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(TIMEOUT)
        if self.tmp is not None:
            self.tmp.cleanup()


def mtools_env():
    return dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")


def have_mtools():
    return all(shutil.which(t) for t in ("mcopy", "mtype", "mdir", "mdel"))


def put_file(image, path, data, offset=0):
    """Copies data to `path` on the FAT volume at `offset` of `image` with
    mcopy, making its folder first when it has one."""
    if "/" in path:
        subprocess.run(["mmd", "-D", "s", "-i", "%s@@%d" % (image, offset), "::" + path.rsplit("/", 1)[0]],
                       env=mtools_env(), capture_output=True, timeout=TIMEOUT)
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(data)
    try:
        subprocess.run(["mcopy", "-o", "-i", "%s@@%d" % (image, offset), f.name, "::" + path], check=True,
                       env=mtools_env(), capture_output=True, timeout=TIMEOUT)
    finally:
        os.unlink(f.name)


def get_file(image, path, offset=0):
    """The contents of `path` on the volume, or None when mtype cannot read it."""
    result = subprocess.run(["mtype", "-i", "%s@@%d" % (image, offset), "::" + path], env=mtools_env(),
                            capture_output=True, timeout=TIMEOUT)
    return result.stdout if result.returncode == 0 else None


def delete_file(image, path, offset=0):
    subprocess.run(["mdel", "-i", "%s@@%d" % (image, offset), "::" + path], env=mtools_env(), capture_output=True,
                   timeout=TIMEOUT)


_template = {}


def first_start_flash(folder, flash_size=FLASH_SIZE):
    """A flash file in `folder` holding the first-start drive (made once per
    process by booting a board on a blank flash, then copied) with
    settings.toml skipping the safe-mode window."""
    if flash_size not in _template:
        keep = tempfile.mkdtemp()
        board = Board(folder=keep, flash_size=flash_size)
        try:
            board.open()
            board.expect_clean(PRESS_ANY_KEY)
        finally:
            board.stop()
        template = os.path.join(keep, "flash.bin")
        put_file(template, "settings.toml", NO_WINDOW)
        _template[flash_size] = template
    flash = os.path.join(folder, "flash.bin")
    shutil.copyfile(_template[flash_size], flash)
    return flash
