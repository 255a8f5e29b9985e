"""Resets: a warm reboot starts a fresh firmware child over the same flash
file; a child killed by a signal is reported by name and restarted, with
repeated crashes slowed down."""

import os
import signal
import tempfile
import unittest

import boardlib


class Reset(unittest.TestCase):
    def test_a_warm_reboot_restarts_the_firmware_and_keeps_the_flash(self):
        with tempfile.TemporaryDirectory() as folder:
            trace = os.path.join(folder, "gpio.txt")
            board = boardlib.Board(folder=folder, extra=["--uid", "0011223344556677", "--gpio-trace", trace])
            try:
                board.open()
                board.send(boardlib.STATUS)
                board.expect(b"drive created uid 0011223344556677\r\n")
                board.send(boardlib.REBOOT)
                board.expect(b"rebooting\r\n")
                board.expect(b"drive mounted uid 0011223344556677\r\n")  # the new child, still connected
                boardlib.wait_for(lambda: len(board.child_pids()) == 2, "a second child")
                pids = board.child_pids()
                self.assertNotEqual(pids[0], pids[1])
                self.assertIn("warm reboot", board.log_text())
                self.assertNotIn("signal", board.stderr())
                board.send(b"still here")
                board.expect(b"still here")
            finally:
                board.stop()
            # Each firmware lit the status LED once; the trace has a line per change.
            with open(trace) as f:
                lines = [line.split() for line in f]
            self.assertEqual([line[1:] for line in lines], [["gpio9.0", "1"], ["gpio9.0", "1"]])
            self.assertTrue(all(line[0].isdigit() for line in lines))
            # A new launcher over the same file sees what the firmware stored.
            board = boardlib.Board(folder=folder)
            try:
                board.open()
                board.send(boardlib.STATUS)
                board.expect(b"drive mounted ")
            finally:
                board.stop()
            self.assertEqual(os.path.getsize(os.path.join(folder, "flash.bin")), 256 * 1024)

    def test_a_crashed_child_is_reported_by_signal_name_and_restarted(self):
        board = boardlib.Board()
        try:
            board.open()
            board.send(boardlib.STATUS)
            board.expect(b"drive created ")  # the firmware is up (and has made its drive)
            pid = board.child_pids()[0]
            os.kill(pid, signal.SIGSEGV)
            boardlib.wait_for(lambda: "SIGSEGV" in board.stderr(), "the crash report on stderr")
            self.assertIn("firmware killed by signal SIGSEGV", board.stderr())
            self.assertIn("SIGSEGV", board.log_text())
            boardlib.wait_for(lambda: len(board.child_pids()) == 2, "a restarted child")
            board.send(boardlib.STATUS)
            board.expect(b"drive mounted ")
            # A second crash soon after the first is restarted after a delay, and says so.
            os.kill(board.child_pids()[1], signal.SIGSEGV)
            boardlib.wait_for(lambda: "restarting in" in board.stderr(), "a delayed restart")
            boardlib.wait_for(lambda: len(board.child_pids()) == 3, "a third child")
            board.send(boardlib.STATUS)
            board.expect(b"drive mounted ")
        finally:
            board.stop()

    def test_the_firmware_dies_with_the_launcher(self):
        board = boardlib.Board()
        try:
            board.open()
            board.send(boardlib.STATUS)
            board.expect(b"drive created ")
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
