"""The USB host's view of the drive: --usb-mount DIR shows DIR/disk.img, the
FERROLITE drive behind its partition record. mtools edit the live drive, a
host's change reloads the running program after the quiet period (but not
while the REPL runs), and requests during a reset wait for the new firmware,
which sees what the host wrote."""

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

DISK_BYTES = (256 * 1024 - 4096 + 512)  # the flash without its scratch page, plus the partition record
VOLUME = 512  # the FAT volume starts at the disk's second sector


@unittest.skipUnless(boardlib.have_mtools(), "mtools are needed")
class UsbMount(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.mount = os.path.join(self.tmp.name, "usb")
        os.mkdir(self.mount)
        self.image = os.path.join(self.mount, "disk.img")
        self.flash = boardlib.first_start_flash(self.tmp.name)
        self.board = None

    def start(self, files=None):
        for name, data in (files or {}).items():
            boardlib.put_file(self.flash, name, data)
        self.board = boardlib.Board(folder=self.tmp.name, flash=self.flash, extra=["--usb-mount", self.mount])
        self.board.open()
        boardlib.wait_for(lambda: os.path.exists(self.image), "disk.img in the mount")
        return self.board

    def tearDown(self):
        if self.board is not None:
            self.board.stop()
        if os.path.ismount(self.mount):
            subprocess.run(["fusermount3", "-u", self.mount], check=False)
            self.fail("the launcher left its mount behind")
        self.tmp.cleanup()

    def test_the_host_sees_the_drive_behind_its_partition_record(self):
        self.start()
        self.board.expect_clean(boardlib.PRESS_ANY_KEY)
        self.assertEqual(os.path.getsize(self.image), DISK_BYTES)
        with open(self.image, "rb") as f:
            record = f.read(512)
        self.assertEqual(record[446:454], bytes([0x00, 0xFF, 0xFF, 0xFF, 0x06, 0xFF, 0xFF, 0xFF]))
        self.assertEqual(int.from_bytes(record[454:458], "little"), 1)
        self.assertEqual(int.from_bytes(record[458:462], "little"), DISK_BYTES // 512 - 1)
        self.assertEqual(record[510:], b"\x55\xaa")
        self.assertEqual(boardlib.get_file(self.image, "code.py", VOLUME), b'print("Hello World!")\n')
        self.assertIn("USB drive view mounted", self.board.log_text())

    def test_a_host_copy_reloads_the_program_after_the_quiet_period(self):
        board = self.start({"code.py": b"import time\nprint('old')\nwhile True:\n    time.sleep(30)  # ended at once by the reload\n"})
        board.expect_clean(b"code.py output:\r\nold\r\n")
        boardlib.put_file(self.image, "code.py", b"import supervisor\nprint('new', supervisor.runtime.run_reason)\n",
                          VOLUME)
        synced = time.monotonic()  # mcopy closes the file: the host's last synchronise
        got = board.expect_clean(b"code.py output:\r\n")
        restarted = time.monotonic()
        self.assertEqual(got, b"\r\nCode stopped by auto-reload. Reloading soon.\r\nsoft reboot\r\n" +
                         boardlib.CLEAR_LINE + b"code.py output:\r\n")
        self.assertGreater(restarted - synced, 0.6, "the restart waits for the quiet period")
        self.assertLess(restarted - synced, 3.0, "the restart comes soon after the quiet period")
        got = board.expect_clean(boardlib.PRESS_ANY_KEY)
        self.assertEqual(got, b"new supervisor.RunReason.AUTO_RELOAD\r\n\r\nCode done running.\r\n" +
                         boardlib.WAITING)
        # A change while the board waits runs the program again too.
        boardlib.put_file(self.image, "code.py", b"print('third')\n", VOLUME)
        got = board.expect_clean(boardlib.PRESS_ANY_KEY)
        self.assertIn(b"soft reboot\r\n" + boardlib.CLEAR_LINE + b"code.py output:\r\nthird\r\n", got)

    def test_changes_while_the_repl_runs_do_not_reload(self):
        board = self.start()
        board.expect_clean(boardlib.PRESS_ANY_KEY)
        board.send(b"\r")
        board.expect_clean(boardlib.PROMPT)
        boardlib.put_file(self.image, "code.py", b"print('edited')\n", VOLUME)
        time.sleep(1.2)
        board.send(b"print(1 + 1)\r")
        got = board.expect_clean(boardlib.PROMPT)
        self.assertNotIn(b"soft reboot", got)
        self.assertIn(b"2\r\n", got)

    def test_by_default_the_host_writes_and_python_only_reads(self):
        program = (b"try:\n    open('/py.txt', 'w')\nexcept OSError as e:\n    print('python', e.errno)\n")
        board = self.start({"code.py": program})
        got = board.expect_clean(boardlib.PRESS_ANY_KEY)
        self.assertIn(b"python 30\r\n", got, "EROFS for Python while the host owns the drive")
        boardlib.put_file(self.image, "host.txt", b"from the host\n", VOLUME)
        self.assertEqual(boardlib.get_file(self.image, "host.txt", VOLUME), b"from the host\n")

    def test_after_remount_in_boot_py_python_writes_and_the_host_gets_erofs(self):
        boot = b"import storage\nstorage.remount('/', readonly=False)\n"
        program = b"with open('/py.txt', 'w') as f:\n    f.write('from python')\nprint('written')\n"
        board = self.start({"boot.py": boot, "code.py": program})
        board.expect_clean(b"written\r\n")
        board.expect_clean(boardlib.PRESS_ANY_KEY)
        fd = os.open(self.image, os.O_RDWR)
        try:
            sector = os.pread(fd, 512, 512)
            with self.assertRaises(OSError) as ctx:
                os.pwrite(fd, sector, 512)
            self.assertEqual(ctx.exception.errno, errno.EROFS)
        finally:
            os.close(fd)
        self.assertEqual(boardlib.get_file(self.image, "py.txt", VOLUME), b"from python")
        board.stop()
        self.board = None
        self.assertEqual(boardlib.get_file(self.flash, "py.txt"), b"from python")

    def test_a_next_code_folder_the_host_deleted_gives_not_found_and_the_default_runs(self):
        program = (b"import supervisor\nif supervisor.runtime.run_reason == supervisor.RunReason.STARTUP:\n"
                   b"    supervisor.set_next_code_file('job.py', working_directory='/jobs', sticky_on_reload=True)\n"
                   b"print('main')\n")
        board = self.start({"code.py": program, "jobs/job.py": b"print('job')\n"})
        board.expect_clean(b"code.py output:\r\nmain\r\n")
        board.expect_clean(boardlib.PRESS_ANY_KEY)
        subprocess.run(["mdeltree", "-i", "%s@@%d" % (self.image, VOLUME), "::jobs"], check=True,
                       env=boardlib.mtools_env(), capture_output=True)
        got = board.expect_clean(boardlib.PRESS_ANY_KEY)  # the host's change reloads
        self.assertIn(b"soft reboot\r\njob.py not found.\r\n" + boardlib.CLEAR_LINE + b"code.py output:\r\nmain\r\n",
                      got)

    def test_host_writes_survive_a_reset_and_requests_wait_for_the_new_firmware(self):
        board = self.start()
        board.expect_clean(boardlib.PRESS_ANY_KEY)
        boardlib.put_file(self.image, "kept.txt", b"kept across a reset\n", VOLUME)
        board.expect_clean(boardlib.PRESS_ANY_KEY)  # the change reran the program
        board.send(b"\r")
        board.expect_clean(boardlib.PROMPT)
        board.send(b"import microcontroller; microcontroller.reset()\r")
        boardlib.wait_for(lambda: "warm reboot" in board.log_text(), "the old firmware to end")
        started = time.monotonic()
        self.assertEqual(boardlib.get_file(self.image, "kept.txt", VOLUME), b"kept across a reset\n")
        self.assertLess(time.monotonic() - started, 25)
        boardlib.wait_for(lambda: len(board.child_pids()) == 2, "the new firmware")
        board.stop()
        self.board = None
        self.assertEqual(boardlib.get_file(self.flash, "kept.txt"), b"kept across a reset\n")


class Unmount(unittest.TestCase):
    def test_ctrl_close_bracket_on_a_stdio_console_unmounts(self):
        master, slave = pty.openpty()
        with tempfile.TemporaryDirectory() as folder:
            mount = os.path.join(folder, "usb")
            os.mkdir(mount)
            proc = subprocess.Popen(
                [boardlib.ferrolite(), "--flash", os.path.join(folder, "f.bin"), "--flash-size", "256K",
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
