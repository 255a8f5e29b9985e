"""Resets: a warm reboot (microcontroller.reset()) starts a fresh firmware
child over the same flash file; a child killed by a signal is reported by
name and restarted, with repeated crashes slowed down."""

import os
import signal
import tempfile
import unittest

import boardlib


class Reset(unittest.TestCase):
    def test_a_warm_reboot_restarts_the_firmware_and_keeps_the_flash(self):
        with tempfile.TemporaryDirectory() as folder:
            trace = os.path.join(folder, "gpio.txt")
            flash = boardlib.first_start_flash(folder)
            boardlib.put_file(flash, "code.py", b"print('run')\n")
            board = boardlib.Board(folder=folder, flash=flash, extra=["--uid", "0011223344556677", "--gpio-trace", trace])
            try:
                board.open()
                board.expect_clean(boardlib.PRESS_ANY_KEY)
                board.send(b"\r")
                board.expect_clean(boardlib.PROMPT)
                board.send(b"import microcontroller; microcontroller.reset()\r")
                board.expect_clean(b"code.py output:\r\nrun\r\n")  # the new child, still connected
                board.expect_clean(boardlib.PRESS_ANY_KEY)
                boardlib.wait_for(lambda: len(board.child_pids()) == 2, "a second child")
                pids = board.child_pids()
                self.assertNotEqual(pids[0], pids[1])
                self.assertIn("warm reboot", board.log_text())
                self.assertNotIn("signal", board.stderr())
            finally:
                board.stop()
            # Both firmwares blinked the status LED (the start-up window, the
            # end of the run); the trace has a line per change of its pin.
            with open(trace) as f:
                lines = [line.split() for line in f]
            self.assertGreaterEqual(len(lines), 4)
            self.assertTrue(all(line[1] == "gpio9.0" and line[2] in ("0", "1") for line in lines), lines)
            self.assertTrue(all(line[0].isdigit() for line in lines))
            self.assertEqual(boardlib.get_file(flash, "boot_out.txt").split(b"\r\n")[2], b"UID:0011223344556677")
            self.assertEqual(os.path.getsize(flash), 256 * 1024)

    def test_a_crashed_child_is_reported_by_signal_name_and_restarted(self):
        with tempfile.TemporaryDirectory() as folder:
            board = boardlib.Board(folder=folder, flash=boardlib.first_start_flash(folder))
            try:
                board.open()
                board.expect_clean(boardlib.PRESS_ANY_KEY)  # the firmware is up
                pid = board.child_pids()[0]
                os.kill(pid, signal.SIGSEGV)
                boardlib.wait_for(lambda: "SIGSEGV" in board.stderr(), "the crash report on stderr")
                self.assertIn("firmware killed by signal SIGSEGV", board.stderr())
                self.assertIn("SIGSEGV", board.log_text())
                boardlib.wait_for(lambda: len(board.child_pids()) == 2, "a restarted child")
                board.expect_clean(boardlib.PRESS_ANY_KEY)
                # A second crash soon after the first is restarted after a delay, and says so.
                os.kill(board.child_pids()[1], signal.SIGSEGV)
                boardlib.wait_for(lambda: "restarting in" in board.stderr(), "a delayed restart")
                boardlib.wait_for(lambda: len(board.child_pids()) == 3, "a third child")
                board.expect_clean(boardlib.PRESS_ANY_KEY)
            finally:
                board.stop()

    def test_the_firmware_dies_with_the_launcher(self):
        board = boardlib.Board()
        try:
            board.open()
            board.expect_clean(boardlib.PRESS_ANY_KEY)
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
