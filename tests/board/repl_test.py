"""The REPLs over the pty console, as a terminal user and a host tool see
them: answers at ">>> ", the automatic-indentation, history, Ctrl-C and
paste-mode transcripts byte for byte, soft reboot, the raw REPL's protocol
bytes, a 10 KB raw-paste upload under its flow-control window, Ctrl-C
stopping a busy loop, and deep recursion that leaves the REPL alive."""

import re
import time
import unittest

import boardlib

CTRL_A, CTRL_B, CTRL_C, CTRL_D, CTRL_E = boardlib.CTRL_A, boardlib.CTRL_B, boardlib.CTRL_C, boardlib.CTRL_D, boardlib.CTRL_E

# The status line in the terminal title, written at every REPL entry ("REPL"
# while the friendly REPL runs, "Done" around it).
TITLE = re.compile(rb"\x1b\]0;\xf0\x9f\x90\x8d(?:Done|REPL) \| \d+\.\d+\.\d+\x1b\\")


def strip_one_title(data, test):
    """data without the status lines, of which there must be at most one."""
    stripped, n = TITLE.subn(b"", data)
    test.assertLessEqual(n, 1, data)
    return stripped


def without_title(data, test):
    """data with its one status line taken out (which must be there)."""
    stripped, n = TITLE.subn(b"", data)
    test.assertEqual(n, 1, data)
    return stripped


class FriendlyRepl(unittest.TestCase):
    def setUp(self):
        self.board = boardlib.Board()
        self.board.repl()

    def tearDown(self):
        self.board.stop()

    def exchange(self, keys):
        """Sends keys and returns everything up to the next prompt."""
        self.board.send(keys)
        return self.board.expect(b">>> ")

    def test_one_plus_one_is_two(self):
        self.assertEqual(self.board.run_line(b"1+1"), b"2\r\n")

    def test_automatic_indentation_transcript(self):
        self.assertEqual(self.exchange(b"for i in range(3):\rprint(i)\r\r\r\r"),
                         b"for i in range(3):\r\n...     print(i)\r\n...     \r\n...     \r\n... \r\n"
                         b"0\r\n1\r\n2\r\n>>> ")
        # One backspace on the first blank indented line, and Enter runs it.
        self.assertEqual(self.exchange(b"for i in range(2):\rprint(i)\r\x7f\r"),
                         b"for i in range(2):\r\n...     print(i)\r\n...     \b\b\b\b\x1b[K\r\n0\r\n1\r\n>>> ")

    def test_history_recalls_earlier_lines(self):
        self.board.run_line(b"a = 1")
        self.board.run_line(b"b = 22")
        self.assertEqual(self.exchange(b"\x1b[A\x1b[A\r"), b"b = 22\x1b[6D\x1b[Ka = 1\r\n>>> ")
        # "a = 1" is the newest entry again, before "b = 22".
        self.assertEqual(self.exchange(b"\x1b[A\x1b[A\x1b[B\r"),
                         b"a = 1\x1b[5Db = 22\x1b[6D\x1b[Ka = 1\r\n>>> ")
        self.assertEqual(self.board.run_line(b"a + b"), b"23\r\n")

    def test_tab_completes_import_and_attribute_names(self):
        self.assertEqual(self.exchange(b"impo\tgc\r"), b"import gc\r\n>>> ")
        self.assertEqual(self.exchange(b"gc.isena\t()\r"), b"gc.isenabled()\r\nTrue\r\n>>> ")

    def test_ctrl_c_abandons_the_line_and_the_statement(self):
        self.assertEqual(self.exchange(b"abc" + CTRL_C), b"abc\r\n>>> ")
        self.assertEqual(self.exchange(b"if True:\r" + CTRL_C), b"if True:\r\n...     \r\n>>> ")

    def test_paste_mode_transcript(self):
        self.assertEqual(self.exchange(CTRL_E + b"def f():\r    return 5\rprint(f())" + CTRL_D),
                         b"\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== def f():\r\n===     return 5\r\n"
                         b"=== print(f())\r\n5\r\n>>> ")
        self.assertEqual(self.exchange(CTRL_E + b"print('no')" + CTRL_C),
                         b"\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== print('no')\r\n>>> ")

    def test_ctrl_d_soft_reboots_into_a_fresh_instance(self):
        self.board.run_line(b"x = 5")
        self.board.send(CTRL_D)
        # The soft reboot runs the program again and waits; a key enters a new REPL.
        got = self.board.expect_clean(boardlib.PRESS_ANY_KEY)
        self.assertTrue(got.startswith(b"\r\nsoft reboot\r\n" + boardlib.CLEAR_LINE + b"code.py output:\r\n"), got)
        self.board.send(b"\r")
        got = strip_one_title(self.board.expect(b"; nRF54H20 DK with nrf54h20\r\n>>> "), self)
        self.assertTrue(re.fullmatch(rb"\r\nOsterfield Ferrolite \d+\.\d+\.\d+ on "
                                     rb"\d{4}-\d\d-\d\d; nRF54H20 DK with nrf54h20\r\n>>> ", got), got)
        self.assertEqual(self.exchange(b"\x1b[A\r"), b"\r\n>>> ", "the history went with the instance")
        self.assertIn(b"NameError: name 'x' isn't defined", self.board.run_line(b"x"))

    def test_ctrl_c_stops_a_busy_loop_at_once_and_drops_the_type_ahead(self):
        self.board.send(b"while True: pass\r\r")
        self.board.expect(b"while True: pass\r\n... \r\n")
        time.sleep(0.2)  # the loop is running
        self.board.send(b"print('typed ahead')\r")
        sent = time.monotonic()
        self.board.send(CTRL_C)
        got = self.board.expect(b"KeyboardInterrupt: \r\n>>> ")
        elapsed = time.monotonic() - sent
        print("Ctrl-C to KeyboardInterrupt: %.1f ms" % (elapsed * 1000))
        self.assertIn(b"Traceback (most recent call last):\r\n", got)
        self.assertLess(elapsed, 5.0)
        self.assertEqual(self.board.run_line(b"'alive'"), b"'alive'\r\n")
        self.assertNotIn(b"typed ahead", self.board.buffer)

    def test_unbounded_recursion_raises_runtime_error_and_the_repl_lives_on(self):
        self.assertEqual(self.exchange(b"def f(n): return f(n + 1)\r\r"), b"def f(n): return f(n + 1)\r\n... \r\n>>> ")
        got = self.board.run_line(b"f(0)")
        self.assertTrue(got.startswith(b"Traceback (most recent call last):\r\n"), got[:200])
        last = got.rstrip(b"\r\n").rsplit(b"\r\n", 1)[-1]
        print("unbounded recursion ends with:", last.decode())
        self.assertTrue(last.startswith(b"RuntimeError: "), got[-200:])
        self.assertEqual(self.board.run_line(b"sum(range(10))"), b"45\r\n")


class RawRepl(unittest.TestCase):
    def setUp(self):
        self.board = boardlib.Board()
        self.board.repl()
        self.board.raw_repl()

    def tearDown(self):
        self.board.stop()

    def test_uploads_answer_with_ok_output_and_end_markers(self):
        self.board.send(b"print('hi')" + CTRL_D)
        self.assertEqual(self.board.expect(b">"), b"OKhi\r\n\x04\x04>")
        self.board.send(b"raise ValueError('bad')" + CTRL_D)
        self.assertEqual(self.board.expect(b"\x04>"),
                         b"OK\x04Traceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\n"
                         b"ValueError: bad\r\n\x04>")

    def test_ctrl_d_soft_reboots_back_into_the_raw_repl_and_ctrl_b_leaves(self):
        self.board.send(CTRL_D)
        # The status line stays suspended in the raw REPL: no title here.
        self.assertEqual(self.board.expect(b"raw REPL; CTRL-B to exit\r\n>"),
                         b"OK\r\nsoft reboot\r\nraw REPL; CTRL-B to exit\r\n>")
        self.board.send(CTRL_B)
        got = without_title(self.board.expect(b">>> "), self)
        self.assertTrue(got.startswith(b"\r\n\r\nOsterfield Ferrolite "), got)
        self.assertEqual(self.board.run_line(b"3*3"), b"9\r\n")

    def paste(self, code):
        """A raw-paste upload as a standard client makes it: the announced
        window is credit, and so is every grant, the first one included (so
        up to two windows are in flight). Returns (output, error output, the
        most bytes ever sent beyond what the board had taken)."""
        self.board.send(b"\x05A\x01")
        self.board.expect(b"R\x01")
        window = self.board.expect(b"\x01")  # the window size, then the first grant
        self.assertEqual(window, b"\x80\x00\x01")
        credit, sent, most = 256, 0, 0
        grants = 1
        while sent < len(code):
            while credit == 0:
                self.board.expect(b"\x01")
                credit += 128
                grants += 1
            n = min(credit, len(code) - sent, 64)
            self.board.send(code[sent:sent + n])
            sent += n
            credit -= n
            most = max(most, sent - (grants - 1) * 128)
        self.board.send(CTRL_D)
        rest = self.board.expect(b"\x04")  # grants still on their way, then the end of the upload
        self.assertEqual(rest.strip(b"\x01"), b"\x04")
        out = self.board.expect(b"\x04")[:-1]
        err = self.board.expect(b"\x04")[:-1]
        self.board.expect(b">")
        return out, err, most

    def test_a_10k_program_uploaded_by_raw_paste_runs(self):
        lines = [b"total = 0"]
        for i in range(700):
            lines.append(b"total += %d  # line %d" % (i * 3, i))
        lines.append(b"print('total', total, len(__file__))")
        code = b"\n".join(lines) + b"\n"
        self.assertGreater(len(code), 10 * 1024)
        out, err, most = self.paste(code)
        self.assertEqual(err, b"")
        self.assertEqual(out, b"total %d 7\r\n" % sum(i * 3 for i in range(700)))
        self.assertLessEqual(most, 256)
        self.assertNotIn("overflow", self.board.log_text())

    def test_a_raw_paste_that_fails_to_compile_is_drained(self):
        out, err, _ = self.paste(b"  x = 1\nprint('never')\n")
        self.assertEqual(out, b"")
        self.assertTrue(err.endswith(b"IndentationError: unexpected indent\r\n"), err)
        self.board.send(b"print('next')" + CTRL_D)
        self.assertEqual(self.board.expect(b">"), b"OKnext\r\n\x04\x04>")


if __name__ == "__main__":
    unittest.main(argv=[__file__])
