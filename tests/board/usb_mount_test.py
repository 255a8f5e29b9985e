"""The USB host's view of the drive: --usb-mount DIR shows DIR/disk.img, the
disk the firmware serves (the placeholder's RAM disk until the flash-backed
backend exists). Writes reach the firmware's disk and read back, requests
during a firmware restart wait for the new firmware, and mtools work on the
image."""

import errno
import os
import pty
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import boardlib

DISK_BYTES = 2048 * 512  # the placeholder RAM disk


class UsbMount(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.mount = os.path.join(self.tmp.name, "usb")
        os.mkdir(self.mount)
        self.image = os.path.join(self.mount, "disk.img")
        self.board = boardlib.Board(folder=self.tmp.name, extra=["--usb-mount", self.mount])
        self.board.open()
        boardlib.wait_for(lambda: os.path.exists(self.image), "disk.img in the mount")

    def tearDown(self):
        self.board.stop()
        if os.path.ismount(self.mount):
            subprocess.run(["fusermount3", "-u", self.mount], check=False)
            self.fail("the launcher left its mount behind")
        self.tmp.cleanup()

    def test_the_image_has_the_disks_size_and_writes_reach_the_firmware(self):
        self.assertEqual(os.path.getsize(self.image), DISK_BYTES)
        pattern = bytes((i * 37 + 11) & 0xFF for i in range(1500))
        fd = os.open(self.image, os.O_RDWR)
        try:
            # Unaligned on both ends: the launcher patches whole sectors.
            self.assertEqual(os.pwrite(fd, pattern, 512 + 3), len(pattern))
            os.fsync(fd)
            self.assertEqual(os.pread(fd, len(pattern), 512 + 3), pattern)
            self.assertEqual(os.pread(fd, 3, 512), b"\0\0\0", "bytes beside the write are kept")
            # Reads end at the end of the disk, like a file; writes cannot grow it.
            self.assertEqual(os.pread(fd, 100, DISK_BYTES - 10), b"\0" * 10)
            self.assertEqual(os.pread(fd, 100, DISK_BYTES), b"")
            with self.assertRaises(OSError) as ctx:
                os.pwrite(fd, b"x" * 20, DISK_BYTES - 10)
            self.assertEqual(ctx.exception.errno, errno.ENOSPC)
        finally:
            os.close(fd)
        self.assertIn("USB drive view mounted", self.board.log_text())

    def test_requests_during_a_restart_wait_for_the_new_firmware(self):
        fd = os.open(self.image, os.O_RDWR)
        try:
            os.pwrite(fd, b"B" * 512, 4096)
            # A restart: once the old firmware has gone, a request is
            # answered by the new one (perhaps after waiting for it), whose RAM
            # disk starts empty.
            os.kill(self.board.child_pids()[-1], signal.SIGSEGV)
            boardlib.wait_for(lambda: len(self.board.child_pids()) == 2, "a restarted child")
            self.assertEqual(os.pread(fd, 512, 4096), b"\0" * 512)
            self.board.drive_states(2)
            os.pwrite(fd, b"C" * 512, 4096)
            # A crash soon after another is restarted only after a delay, so
            # a request is certain to arrive while no firmware serves the disk.
            os.kill(self.board.child_pids()[-1], signal.SIGSEGV)
            boardlib.wait_for(lambda: "restarting in" in self.board.stderr(), "a delayed restart")
            started = time.monotonic()
            self.assertEqual(os.pread(fd, 512, 4096), b"\0" * 512)
            waited = time.monotonic() - started
            self.assertEqual(len(self.board.child_pids()), 3, "answered by the new firmware")
            self.assertGreater(waited, 0.05, "the read waited for the restart")
        finally:
            os.close(fd)

    def test_mtools_work_on_the_live_image(self):
        subprocess.run(["mkfs.fat", "-F", "12", "-n", "FERROLITE", self.image], check=True,
                       stdout=subprocess.DEVNULL)
        source = os.path.join(self.tmp.name, "code.py")
        with open(source, "w") as f:
            f.write('print("Hello World!")\n')
        env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
        subprocess.run(["mcopy", "-o", "-i", self.image, source, "::code.py"], check=True, env=env)
        listing = subprocess.run(["mdir", "-i", self.image, "::"], check=True, env=env, capture_output=True,
                                 text=True).stdout
        self.assertIn("code     py", listing)
        self.assertIn("FERROLITE", listing)
        typed = subprocess.run(["mtype", "-i", self.image, "::code.py"], check=True, env=env, capture_output=True,
                               text=True).stdout
        self.assertEqual(typed, 'print("Hello World!")\n')
        # The firmware's disk holds the volume: its boot sector ends with the signature.
        with open(self.image, "rb") as f:
            self.assertEqual(f.read(512)[510:], b"\x55\xaa")


class Unmount(unittest.TestCase):
    def test_ctrl_close_bracket_on_a_stdio_console_unmounts(self):
        master, slave = pty.openpty()
        with tempfile.TemporaryDirectory() as folder:
            mount = os.path.join(folder, "usb")
            os.mkdir(mount)
            proc = subprocess.Popen(
                [boardlib.ferrolite(), "--flash", os.path.join(folder, "f.bin"), "--flash-size", "64K",
                 "--usb-mount", mount], stdin=slave, stdout=slave, stderr=slave)
            try:
                boardlib.wait_for(lambda: os.path.exists(os.path.join(mount, "disk.img")), "disk.img")
                os.write(master, b"\x1d")
                self.assertEqual(proc.wait(boardlib.TIMEOUT), 0)
                self.assertFalse(os.path.ismount(mount), "the launcher unmounted its view")
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                if os.path.ismount(mount):
                    subprocess.run(["fusermount3", "-u", mount], check=False)
                while select.select([master], [], [], 0)[0]:
                    try:
                        os.read(master, 4096)
                    except OSError:
                        break
                os.close(master)
                os.close(slave)


    def test_a_mount_point_that_does_not_exist_fails_clearly(self):
        with tempfile.TemporaryDirectory() as folder:
            missing = os.path.join(folder, "no-such-folder")
            result = subprocess.run(
                [boardlib.ferrolite(), "--usb-mount", missing, "--flash", os.path.join(folder, "flash.bin"),
                 "--flash-size", "64K"],
                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=boardlib.TIMEOUT)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn("--usb-mount: cannot mount a file system at " + missing, result.stderr)


class DataPort(unittest.TestCase):
    def test_the_data_port_has_its_own_pty(self):
        with tempfile.TemporaryDirectory() as folder:
            link = os.path.join(folder, "data")
            board = boardlib.Board(folder=folder, extra=["--data-link", link])
            try:
                board.repl()
                self.assertTrue(os.path.islink(link))
                fd = os.open(link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
                data = boardlib.Board.__new__(boardlib.Board)
                data.fd, data.buffer = fd, b""
                try:
                    data.send(b"over the data port")
                    data.expect(b"over the data port")
                    # A fast sender loses nothing: the port waits while the firmware's queue is full.
                    burst = bytes(range(256)) * 64 + b"<end>"
                    data.buffer = b""
                    data.send(burst)
                    self.assertEqual(data.expect(b"<end>"), burst)
                    board.send(b"console")
                    board.expect(b"console")
                    self.assertNotIn(b"data port", board.buffer)
                finally:
                    os.close(fd)
            finally:
                board.stop()
            self.assertFalse(os.path.lexists(link), "the link goes with the launcher")


class NoFuse(unittest.TestCase):
    def test_without_dev_fuse_the_option_fails_clearly(self):
        with tempfile.TemporaryDirectory() as folder:
            # A private, empty /dev: this launcher sees no /dev/fuse.
            script = 'mount -t tmpfs none /dev && exec "$0" "$@"'
            result = subprocess.run(
                ["unshare", "-m", "sh", "-c", script, boardlib.ferrolite(), "--usb-mount", folder, "--flash",
                 os.path.join(folder, "flash.bin"), "--flash-size", "64K"],
                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=boardlib.TIMEOUT)
            if "unshare" in result.stderr and result.returncode != 0 and "ferrolite" not in result.stderr:
                self.skipTest("cannot make a private /dev here: " + result.stderr.strip())
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn("--usb-mount needs /dev/fuse", result.stderr)


if __name__ == "__main__":
    if not os.path.exists("/dev/fuse"):
        print("SKIPPED: this machine has no /dev/fuse, which --usb-mount needs")
        sys.exit(boardlib.SKIP)
    unittest.main(argv=[__file__])
