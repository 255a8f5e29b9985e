"""The pty console under the run cycle: raw from the start, a fast burst of
typed input loses no byte, and output while nobody is connected never
blocks the board."""

import tempfile
import termios
import time
import unittest

import boardlib


@unittest.skipUnless(boardlib.have_mtools(), "mtools are needed to put files on the drive")
class Console(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.board = None

    def tearDown(self):
        if self.board is not None:
            self.board.stop()
        self.tmp.cleanup()

    def boot(self, program):
        flash = boardlib.first_start_flash(self.tmp.name)
        boardlib.put_file(flash, "code.py", program)
        self.board = boardlib.Board(folder=self.tmp.name, flash=flash)
        self.board.open()
        return self.board

    def test_the_link_is_a_raw_pty_and_the_board_answers(self):
        board = self.boot(b"print('up')\n")
        attrs = termios.tcgetattr(board.fd)
        self.assertEqual(attrs[3] & (termios.ICANON | termios.ECHO | termios.ISIG), 0)
        self.assertEqual(attrs[1] & termios.OPOST, 0)
        board.expect_clean(b"code.py output:\r\nup\r\n")
        board.expect_clean(boardlib.PRESS_ANY_KEY)

    def test_a_fast_burst_of_typed_input_loses_no_byte(self):
        board = self.boot(b"pass\n")
        board.expect_clean(boardlib.PRESS_ANY_KEY)
        board.send(b"\r")
        board.expect_clean(boardlib.PROMPT)
        text = "".join(chr(33 + (i * 7) % 90) for i in range(8000)).replace("'", "_").replace("\\", "/")
        board.send(("x = '" + text + "'\r").encode())  # sent at once; the board reads at its own pace
        board.expect_clean(boardlib.PROMPT, timeout=60)
        board.send(b"print(len(x), sum(ord(c) for c in x))\r")
        got = board.expect_clean(boardlib.PROMPT)
        self.assertIn(("%d %d\r\n" % (len(text), sum(map(ord, text)))).encode(), got)

    def test_output_while_nobody_is_connected_is_dropped_without_blocking(self):
        # 1 MiB of output, far more than the pty and the link can hold,
        # written while the client is gone; the board must finish regardless.
        board = self.boot(b"line = '0123456789abcdef' * 4\nfor i in range(16384):\n    print(line)\nprint('flood done')\n")
        board.expect_clean(b"code.py output:\r\n")
        board.close()
        time.sleep(1.0)
        board.open()
        board.send(b"\r")
        before = board.expect_clean(boardlib.PROMPT, timeout=120)
        self.assertLess(len(before), 512 * 1024, "output written while disconnected was kept, not dropped")
        board.send(b"print('still here')\r")
        board.expect_clean(b"still here\r\n")


if __name__ == "__main__":
    unittest.main(argv=[__file__])
