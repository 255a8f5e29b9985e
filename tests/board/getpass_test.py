"""getpass at the REPL on the pty console: the prompt goes out, typed
characters are not echoed, backspace removes a whole character (even a
multi-byte one), a stream given takes the prompt instead, Ctrl-D ends an
empty entry with EOFError, and time.sleep ends at once on Ctrl-C."""

import time
import unittest

import boardlib


class Getpass(unittest.TestCase):
    def setUp(self):
        self.board = boardlib.Board()
        self.board.repl()

    def tearDown(self):
        self.board.stop()

    def enter_password(self, call, typed):
        self.board.send(call + b"\r")
        self.board.expect(call + b"\r\n")
        self.board.send(typed)

    def test_typing_is_not_echoed_and_backspace_removes_whole_characters(self):
        self.assertEqual(self.board.run_line(b"import getpass"), b"")
        self.enter_password(b"p = getpass.getpass()", "s\u00e9\x7fcr\u20ac\x08et\x01\r".encode())
        got = self.board.expect(b">>> ")
        self.assertEqual(got, b"Password: \r\n>>> ")
        self.assertEqual(self.board.run_line(b"p"), b"'scret'\r\n")
        self.enter_password(b"q = getpass.getpass('PIN: ')", b"\x08\x7f12\x0434\r")
        self.assertEqual(self.board.expect(b">>> "), b"PIN: \r\n>>> ")
        self.assertEqual(self.board.run_line(b"q"), b"'1234'\r\n")

    def test_a_given_stream_takes_the_prompt(self):
        self.assertEqual(self.board.run_line(b"import getpass, io"), b"")
        self.assertEqual(self.board.run_line(b"s = io.StringIO()"), b"")
        self.enter_password(b"p = getpass.getpass('Key: ', s)", b"k3y\r")
        self.assertEqual(self.board.expect(b">>> "), b"\r\n>>> ")
        self.assertEqual(self.board.run_line(b"p, s.getvalue()"), b"('k3y', 'Key: ')\r\n")
        out = self.board.run_line(b"getpass.getpass(stream=5)")
        self.assertIn(b"OSError: stream operation not supported", out)

    def test_ctrl_d_on_an_empty_entry_raises_eoferror(self):
        self.assertEqual(self.board.run_line(b"import getpass"), b"")
        self.enter_password(b"getpass.getpass()", b"\x04")
        out = self.board.expect(b">>> ")
        self.assertIn(b"EOFError", out)

    def test_ctrl_c_ends_a_long_sleep_at_once(self):
        self.assertEqual(self.board.run_line(b"import time"), b"")
        self.board.send(b"time.sleep(60)\r")
        self.board.expect(b"time.sleep(60)\r\n")
        time.sleep(0.3)
        start = time.monotonic()
        self.board.send(b"\x03")
        out = self.board.expect(b">>> ")
        self.assertLess(time.monotonic() - start, 10)
        self.assertIn(b"KeyboardInterrupt", out)


if __name__ == "__main__":
    unittest.main(argv=[__file__])
