"""The stdio console: the launcher's terminal is raw while the board runs,
Ctrl-] leaves with the terminal as it was; and command-line mistakes are
clear usage errors."""

import os
import pty
import select
import subprocess
import tempfile
import termios
import time
import unittest

import boardlib


def read_until(fd, pattern, timeout=boardlib.TIMEOUT):
    data = b""
    end = time.monotonic() + timeout
    while pattern not in data:
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for %r; got %r" % (pattern, data[-200:]))
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                data += os.read(fd, 4096)
            except OSError:
                pass
    return data


class Stdio(unittest.TestCase):
    def test_ctrl_close_bracket_leaves_and_restores_the_terminal(self):
        master, slave = pty.openpty()
        before = termios.tcgetattr(slave)
        with tempfile.TemporaryDirectory() as folder:
            proc = subprocess.Popen(
                [boardlib.ferrolite(), "--flash", os.path.join(folder, "f.bin"), "--flash-size", "64K",
                 "--log", os.path.join(folder, "log")],
                stdin=slave, stdout=slave, stderr=slave)
            try:
                # 64 KiB holds no drive: the board waits in safe mode.
                read_until(master, b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n")
                during = termios.tcgetattr(slave)
                self.assertEqual(during[3] & (termios.ICANON | termios.ECHO), 0, "the terminal is raw")
                os.write(master, b"k")
                read_until(master, b">>> ")
                os.write(master, b"print(6 * 7)\r")
                read_until(master, b"42\r\n")
                os.write(master, b"\x1d")
                self.assertEqual(proc.wait(boardlib.TIMEOUT), 0)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            after = termios.tcgetattr(slave)
            self.assertEqual(after, before)
        os.close(master)
        os.close(slave)

    def test_mistakes_on_the_command_line_are_usage_errors(self):
        for args, message in ((["--bogus", "x.py"], "unknown option '--bogus'"),
                              (["--flash-size", "12Q"], "--flash-size"),
                              (["--console", "pty", "--uid", "xyz"], "--uid")):
            proc = subprocess.run([boardlib.ferrolite(), *args], capture_output=True, timeout=boardlib.TIMEOUT)
            self.assertEqual(proc.returncode, 2, args)
            self.assertIn(message, proc.stderr.decode())
            self.assertIn("usage: ferrolite", proc.stderr.decode())

    def test_the_launcher_is_a_32_bit_program(self):
        with open(boardlib.ferrolite(), "rb") as f:
            ident = f.read(5)
        self.assertEqual(ident[:4], b"\x7fELF")
        self.assertEqual(ident[4], 1, "ELFCLASS32")


if __name__ == "__main__":
    unittest.main(argv=[__file__])
