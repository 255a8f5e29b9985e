"""Resets: a new launcher over the same flash file finds what the firmware
stored; a child killed by a signal is reported by name and restarted, with
repeated crashes slowed down, and the restarted firmware answers at its
prompt again."""

import os
import signal
import tempfile
import unittest

import boardlib


class Reset(unittest.TestCase):
    def assertLitOnce(self, trace):
        """The firmware lit the status LED once; the trace has a line per change."""
        with open(trace) as f:
            lines = [line.split() for line in f]
        self.assertEqual([line[1:] for line in lines], [["gpio9.0", "1"]])
        self.assertTrue(lines[0][0].isdigit())

    def test_a_second_start_over_the_same_flash_mounts_the_drive(self):
        with tempfile.TemporaryDirectory() as folder:
            trace = os.path.join(folder, "gpio.txt")
            board = boardlib.Board(folder=folder, extra=["--uid", "0011223344556677", "--gpio-trace", trace])
            try:
                self.assertEqual(board.drive_states(), [("created", "0011223344556677")])
                board.repl()
                self.assertEqual(board.run_line(b"6*7"), b"42\r\n")
            finally:
                board.stop()
            self.assertLitOnce(trace)
            board = boardlib.Board(folder=folder, extra=["--gpio-trace", trace])
            try:
                self.assertEqual(board.drive_states()[0][0], "mounted")
            finally:
                board.stop()
            self.assertLitOnce(trace)
            self.assertEqual(os.path.getsize(os.path.join(folder, "flash.bin")), 256 * 1024)

    def test_a_crashed_child_is_reported_by_signal_name_and_restarted(self):
        board = boardlib.Board()
        try:
            board.repl()  # the firmware is up (and has made its drive)
            pid = board.child_pids()[0]
            os.kill(pid, signal.SIGSEGV)
            boardlib.wait_for(lambda: "SIGSEGV" in board.stderr(), "the crash report on stderr")
            self.assertIn("firmware killed by signal SIGSEGV", board.stderr())
            self.assertIn("SIGSEGV", board.log_text())
            boardlib.wait_for(lambda: len(board.child_pids()) == 2, "a restarted child")
            self.assertEqual(board.drive_states(2)[1][0], "mounted")
            board.send(b"\r")
            board.expect(b">>> ")
            # A second crash soon after the first is restarted after a delay, and says so.
            os.kill(board.child_pids()[1], signal.SIGSEGV)
            boardlib.wait_for(lambda: "restarting in" in board.stderr(), "a delayed restart")
            boardlib.wait_for(lambda: len(board.child_pids()) == 3, "a third child")
            self.assertEqual(board.drive_states(3)[2][0], "mounted")
            self.assertEqual(board.run_line(b"'alive'"), b"'alive'\r\n")
        finally:
            board.stop()

    def test_the_firmware_dies_with_the_launcher(self):
        board = boardlib.Board()
        try:
            board.drive_states()
            pid = board.child_pids()[0]
            board.proc.kill()  # no chance to clean up
            board.proc.wait(boardlib.TIMEOUT)

            def child_gone():
                try:
                    with open("/proc/%d/stat" % pid) as f:
                        return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
                except FileNotFoundError:
                    return True

            boardlib.wait_for(child_gone, "the firmware child to end")
        finally:
            board.stop()


if __name__ == "__main__":
    unittest.main(argv=[__file__])
