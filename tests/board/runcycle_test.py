"""The run cycle over the pty console, byte for byte: the first start on a
blank flash, which file runs, the waiting screen, sys.exit() into the
REPL, Ctrl-D reloads with their run reason, /boot_out.txt and its
truncation, the saved traceback, the next-code record, settings, and the
safe mode of a flash too small for the drive."""

import os
import pty
import subprocess
import sys
import tempfile
import time
import unittest

import boardlib
from boardlib import CLEAR_LINE, PROMPT, WAITING


@unittest.skipUnless(boardlib.have_mtools(), "mtools are needed to put files on the drive")
class RunCycle(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.board = None

    def tearDown(self):
        if self.board is not None:
            self.board.stop()
        self.tmp.cleanup()

    def boot(self, files=None, delete=(), flash=None):
        """Starts a board on the first-start drive with `files` added
        (name -> bytes) and `delete` removed; returns it connected."""
        if flash is None:
            flash = boardlib.first_start_flash(self.tmp.name)
        for name in delete:
            boardlib.delete_file(flash, name)
        for name, data in (files or {}).items():
            boardlib.put_file(flash, name, data)
        self.flash = flash
        self.board = boardlib.Board(folder=self.tmp.name, flash=flash)
        self.board.open()
        return self.board

    def stop(self):
        self.board.stop()
        self.board = None

    def repl(self, board):
        board.send(b"\r")
        board.expect_clean(PROMPT)

    def run_line(self, board, line):
        board.send(line.encode() + b"\r")
        return board.expect_clean(PROMPT)

    def test_the_first_start_on_a_blank_flash(self):
        board = boardlib.Board(folder=self.tmp.name)
        self.board = board
        board.open()
        got = board.expect_clean(boardlib.PRESS_ANY_KEY)
        self.assertEqual(got, CLEAR_LINE + b"code.py output:\r\nHello World!\r\n\r\nCode done running.\r\n" + WAITING)
        self.stop()
        flash = os.path.join(self.tmp.name, "flash.bin")
        expected = (boardlib.BANNER + b"\r\nBoard ID:nordic_nrf54h20dk\r\nUID:" + boardlib.DEFAULT_UID.encode() +
                    b"\r\n")
        self.assertEqual(boardlib.get_file(flash, "boot_out.txt"), expected)

    def test_the_first_existing_candidate_name_runs(self):
        cases = [
            ({"code.py": b"print('from code.py')\n", "main.py": b"print('from main.py')\n"}, (), b"code.py",
             b"from code.py"),
            ({"code.txt": b"print('from code.txt')\n"}, (), b"code.txt", b"from code.txt"),
            ({"main.txt": b"print('from main.txt')\n"}, ("code.py",), b"main.txt", b"from main.txt"),
        ]
        for files, delete, name, output in cases:
            with self.subTest(name=name):
                board = self.boot(files, delete)
                got = board.expect_clean(boardlib.PRESS_ANY_KEY)
                self.assertEqual(got, CLEAR_LINE + name + b" output:\r\n" + output + b"\r\n\r\nCode done running.\r\n" +
                                 WAITING)
                self.stop()

    def test_a_double_extension_runs_with_a_warning(self):
        board = self.boot({"code.py.txt": b"print('two')\n"}, ("code.py",))
        got = board.expect_clean(boardlib.PRESS_ANY_KEY)
        self.assertEqual(got, CLEAR_LINE + b"code.py.txt output:\r\ntwo\r\n"
                         b"WARNING: Your code filename has two extensions\r\n\r\nCode done running.\r\n" + WAITING)

    def test_no_program_at_all_finishes_at_once(self):
        board = self.boot(delete=("code.py",))
        got = board.expect_clean(boardlib.PRESS_ANY_KEY)
        self.assertEqual(got, b"\r\nCode done running.\r\n" + WAITING)

    def test_system_exit_goes_straight_to_the_repl(self):
        board = self.boot({"code.py": b"print('bye')\nraise SystemExit\nprint('never')\n"})
        got = board.expect_clean(PROMPT)
        self.assertIn(CLEAR_LINE + b"code.py output:\r\nbye\r\n\r\nCode done running.\r\n", got)
        self.assertNotIn(b"Press any key", got)
        self.assertNotIn(b"never", got)

    def test_a_key_enters_the_repl_unseen_and_ctrl_d_reloads_with_its_reason(self):
        board = self.boot({"code.py": b"import supervisor\nprint(supervisor.runtime.run_reason)\n"})
        got = board.expect_clean(boardlib.PRESS_ANY_KEY)
        self.assertIn(b"supervisor.RunReason.STARTUP\r\n", got)
        board.send(b"\x04")
        got = board.expect_clean(boardlib.PRESS_ANY_KEY)
        self.assertEqual(got, b"soft reboot\r\n" + CLEAR_LINE + b"code.py output:\r\nsupervisor.RunReason.REPL_RELOAD"
                         b"\r\n\r\nCode done running.\r\n" + WAITING)
        board.send(b"z")  # enters the REPL and is consumed
        board.expect_clean(PROMPT)
        got = self.run_line(board, "print(12 * 3)")
        self.assertEqual(got[-len(b"36\r\n>>> "):], b"36\r\n>>> ")
        self.assertNotIn(b"z", got)
        # Ctrl-D at the prompt is a soft reboot into the program.
        board.send(b"\x04")
        got = board.expect_clean(boardlib.PRESS_ANY_KEY)
        self.assertIn(b"soft reboot\r\n", got)
        self.assertIn(b"supervisor.RunReason.REPL_RELOAD\r\n", got)

    def test_supervisor_reload_restarts_at_once_with_its_reason(self):
        program = (b"import supervisor\nprint(supervisor.runtime.run_reason)\n"
                   b"if supervisor.runtime.run_reason == supervisor.RunReason.STARTUP:\n"
                   b"    supervisor.reload()\n    print('not reached')\n")
        board = self.boot({"code.py": program})
        got = board.expect_clean(boardlib.PRESS_ANY_KEY)
        self.assertEqual(got, CLEAR_LINE + b"code.py output:\r\nsupervisor.RunReason.STARTUP\r\n\r\nCode done running."
                         b"\r\nsoft reboot\r\n" + CLEAR_LINE + b"code.py output:\r\n"
                         b"supervisor.RunReason.SUPERVISOR_RELOAD\r\n\r\nCode done running.\r\n" + WAITING)

    def test_the_next_code_file_runs_once_unless_sticky(self):
        program = (b"import supervisor\nsupervisor.set_next_code_file('other.py')\nprint('main')\n")
        other = b"print('other')\n"
        board = self.boot({"code.py": program, "other.py": other})
        board.expect_clean(b"code.py output:\r\nmain\r\n")
        board.expect_clean(boardlib.PRESS_ANY_KEY)
        board.send(b"\x04")
        board.expect_clean(b"other.py output:\r\nother\r\n")
        board.expect_clean(boardlib.PRESS_ANY_KEY)
        board.send(b"\x04")
        got = board.expect_clean(boardlib.PRESS_ANY_KEY)
        self.assertIn(b"code.py output:\r\nmain\r\n", got, "the record lasted one run only")

    def test_a_sticky_next_code_file_keeps_running_after_clean_ends(self):
        program = b"import supervisor\nsupervisor.set_next_code_file('other.py', sticky_on_success=True)\n"
        other = b"print('other')\n"
        board = self.boot({"code.py": program, "other.py": other})
        board.expect_clean(boardlib.PRESS_ANY_KEY)
        for _ in range(2):
            board.send(b"\x04")
            got = board.expect_clean(boardlib.PRESS_ANY_KEY)
            self.assertIn(b"other.py output:\r\nother\r\n", got)

    def test_boot_py_output_is_kept_in_boot_out_txt_and_truncated(self):
        board = self.boot({"boot.py": b"print('x' * 600)\n"})
        board.expect_clean(boardlib.PRESS_ANY_KEY)
        self.stop()
        text = boardlib.get_file(self.flash, "boot_out.txt")
        self.assertEqual(len(text), 512)
        self.assertTrue(text.endswith(b"[truncated due to length]\n"))
        head = (boardlib.BANNER + b"\r\nBoard ID:nordic_nrf54h20dk\r\nUID:" + boardlib.DEFAULT_UID.encode() +
                b"\r\nboot.py output:\r\n")
        self.assertEqual(text[:486], (head + b"x" * 600)[:486])

    def test_an_unchanged_boot_output_is_not_rewritten(self):
        board = self.boot({"boot.py": b"print('same')\n"})
        board.expect_clean(boardlib.PRESS_ANY_KEY)
        self.stop()
        first = boardlib.get_file(self.flash, "boot_out.txt")
        self.assertTrue(first.endswith(b"boot.py output:\r\nsame\r\n"))
        with open(self.flash, "rb") as f:
            before = f.read()
        board = self.boot(flash=self.flash)
        started = time.monotonic()
        board.expect_clean(boardlib.PRESS_ANY_KEY)
        self.stop()
        with open(self.flash, "rb") as f:
            self.assertTrue(f.read() == before, "the second start wrote to the flash")

    def test_the_traceback_is_shown_and_saved_for_the_next_run(self):
        board = self.boot({"code.py": b"print('start')\nraise ValueError('boom')\n"})
        got = board.expect_clean(boardlib.PRESS_ANY_KEY)
        traceback = b'Traceback (most recent call last):\r\n  File "code.py", line 2, in <module>\r\nValueError: boom\r\n'
        self.assertEqual(got, CLEAR_LINE + b"code.py output:\r\nstart\r\n" + traceback +
                         b"\r\nCode done running.\r\n" + WAITING)
        self.repl(board)
        got = self.run_line(board, "import supervisor; print(supervisor.get_previous_traceback(), end='')")
        self.assertIn(traceback + PROMPT, got)
        # Leaving the REPL keeps it: the saved text belongs to the last program run.
        board.send(b"\x04")
        board.expect_clean(boardlib.PRESS_ANY_KEY)
        self.repl(board)
        got = self.run_line(board, "import supervisor; print(supervisor.get_previous_traceback(), end='')")
        self.assertIn(traceback + PROMPT, got)

    def test_a_traceback_that_holds_the_previous_one_is_saved_whole(self):
        # The new text is made while the exception still refers to the old
        # block (a str over it); the old block is freed only afterwards.
        program = (b"import supervisor\nt = supervisor.get_previous_traceback()\n"
                   b"raise ValueError('first' if t is None else t)\n")
        board = self.boot({"code.py": program})
        board.expect_clean(b"ValueError: first\r\n")
        board.expect_clean(boardlib.PRESS_ANY_KEY)
        board.send(b"\x04")
        board.expect_clean(boardlib.PRESS_ANY_KEY)
        self.repl(board)
        got = self.run_line(board, "import supervisor; print(supervisor.get_previous_traceback(), end='')")
        first = b'Traceback (most recent call last):\r\n  File "code.py", line 3, in <module>\r\nValueError: first\r\n'
        self.assertIn(b'Traceback (most recent call last):\r\n  File "code.py", line 3, in <module>\r\nValueError: ' +
                      first + b"\r\n" + PROMPT, got)

    def led_pulses(self, program):
        """The status LED's on-pulses (start, length in ms) of a board with no
        start-up window whose code.py is `program`, seen in the GPIO trace
        until the first blink cycle after the run is over."""
        trace = os.path.join(self.tmp.name, "gpio.txt")
        flash = boardlib.first_start_flash(self.tmp.name)
        boardlib.put_file(flash, "settings.toml", b"FERROLITE_SAFE_MODE_DELAY = 0\n")
        boardlib.put_file(flash, "code.py", program)
        self.board = boardlib.Board(folder=self.tmp.name, flash=flash, extra=["--gpio-trace", trace])

        def changes():
            try:
                with open(trace) as f:
                    return [(int(t), int(level)) for t, pin, level in (line.split() for line in f) if pin == "gpio9.0"]
            except FileNotFoundError:
                return []

        boardlib.wait_for(lambda: len(changes()) >= 2, "the first blink")
        time.sleep(1.3)  # the rest of the blink phase (at most three pulses 400 ms apart)
        pulses = []
        seen = changes()
        for (t0, level0), (t1, level1) in zip(seen, seen[1:]):
            if level0 == 1 and level1 == 0:
                pulses.append((t0 / 1000.0, (t1 - t0) / 1000.0))
        return pulses

    def test_the_status_led_blinks_the_outcome_without_a_start_up_window(self):
        clean = self.led_pulses(b"print('fine')\n")
        self.assertEqual(len(clean), 1, clean)  # no yellow window blinks before the run either
        self.assertAlmostEqual(clean[0][1], 100, delta=60)
        self.stop()
        failed = self.led_pulses(b"raise ValueError\n")
        self.assertEqual(len(failed), 2, failed)
        self.assertAlmostEqual(failed[1][0] - failed[0][0], 400, delta=100)

    def test_the_waiting_board_sleeps_instead_of_polling(self):
        board = self.boot({"code.py": b"print('done')\n"})
        board.expect_clean(boardlib.PRESS_ANY_KEY)
        pid = board.child_pids()[-1]

        def cpu_seconds():
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime + stime

        before = cpu_seconds()
        time.sleep(2.0)
        used = cpu_seconds() - before
        self.assertLess(used, 0.3, "the firmware used %.2f s of CPU in 2 s of waiting" % used)

    def test_settings_reach_the_program(self):
        settings = (boardlib.NO_WINDOW + b"NUM = 0x10  # hex\nOCT = 017\nTEXT = \"a\\tb\"\nFLAG = true\n"
                    b"BAD = \"x\" y\n[table]\nLATE = 1\n")
        program = (b"import supervisor\ns = supervisor.get_setting\n"
                   b"print(s('NUM'), s('OCT'), repr(s('TEXT')), s('FLAG'), s('LATE', 'none'), s('MISSING'))\n"
                   b"try:\n    s('BAD')\nexcept ValueError as e:\n    print('ValueError', e)\n"
                   b"import os\nprint(repr(os.getenv('NUM')), os.getenv('BAD', 'dflt'), os.getenv('NONE'))\n")
        board = self.boot({"settings.toml": settings, "code.py": program})
        got = board.expect_clean(boardlib.PRESS_ANY_KEY)
        self.assertIn(b"16 15 'a\\tb' True none None\r\nValueError Invalid value\r\n'0x10' dflt None\r\n", got)

    def test_a_small_heap_setting_falls_back_to_the_default(self):
        settings = boardlib.NO_WINDOW + b"FERROLITE_HEAP_START_SIZE = 16\nFERROLITE_PYSTACK_SIZE = -5\n"
        board = self.boot({"settings.toml": settings, "code.py": b"print([i * i for i in range(5)])\n"})
        got = board.expect_clean(boardlib.PRESS_ANY_KEY)
        self.assertIn(b"[0, 1, 4, 9, 16]\r\n", got)

    def test_a_flash_too_small_for_the_drive_starts_in_safe_mode(self):
        # Safe mode skips the start-up window, so the board speaks at once: a
        # stdio console on a pty that exists before the launcher misses nothing.
        master, slave = pty.openpty()
        proc = subprocess.Popen([boardlib.ferrolite(), "--flash", os.path.join(self.tmp.name, "f.bin"), "--flash-size",
                                 "32K", "--log", os.path.join(self.tmp.name, "log")],
                                stdin=slave, stdout=slave, stderr=slave)
        console = boardlib.Board.__new__(boardlib.Board)
        console.fd, console.buffer = master, b""
        try:
            got = console.expect_clean(boardlib.PRESS_ANY_KEY)
            self.assertEqual(got, CLEAR_LINE + b"Auto-reload is off.\r\nRunning in safe mode! Not running saved code."
                             b"\r\n\r\nYou are in safe mode because:\r\nFERROLITE drive could not be found or "
                             b"created.\r\nPress reset to exit safe mode.\r\n\r\n" + boardlib.PRESS_ANY_KEY)
            console.send(b"k")
            console.expect_clean(PROMPT)
            console.send(b"print(6 * 7)\r")
            self.assertIn(b"42\r\n", console.expect_clean(PROMPT))
            os.write(master, b"\x1d")
            self.assertEqual(proc.wait(boardlib.TIMEOUT), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            os.close(master)
            os.close(slave)


if __name__ == "__main__":
    unittest.main(argv=[__file__] + sys.argv[2:])
