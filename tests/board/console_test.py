"""The pty console under the REPL: raw from the start, the line editor's echo
byte for byte, a fast 64 KiB upload that loses nothing, and output while
nobody is connected that never blocks the board."""

import os
import random
import select
import termios
import time
import unittest

import boardlib


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


class Console(unittest.TestCase):
    def setUp(self):
        self.board = boardlib.Board()
        self.board.repl()

    def tearDown(self):
        self.board.stop()

    def test_the_link_is_a_raw_pty_and_the_board_answers(self):
        attrs = termios.tcgetattr(self.board.fd)
        self.assertEqual(attrs[3] & (termios.ICANON | termios.ECHO | termios.ISIG), 0)
        self.assertEqual(attrs[1] & termios.OPOST, 0)
        self.assertEqual(self.board.run_line(b"1+1"), b"2\r\n")

    def test_typed_text_comes_back_exactly(self):
        printable = bytes(range(32, 127)).replace(b"'", b"").replace(b"\\", b"")
        line = b"x = '" + printable + "é€😀".encode() + b"'"
        self.assertEqual(self.board.run_line(line), b"")
        self.assertEqual(self.board.run_line(b"len(x)"), str(len(printable) + 3).encode() + b"\r\n")

    def test_a_fast_64k_upload_loses_no_byte(self):
        rng = random.Random(1234)
        alphabet = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:!?"
        data = bytes(rng.choice(alphabet) for _ in range(64 * 1024))
        self.board.raw_repl()
        code = b"s = '" + data + b"'\nprint(len(s), sum(s.encode()) % 65521)"
        out, err = self.board.raw_exec(code)
        self.assertEqual(err, b"")
        self.assertEqual(out, b"%d %d\r\n" % (len(data), sum(data) % 65521))
        self.assertNotIn("overflow", self.board.log_text())

    def test_output_while_nobody_is_connected_is_dropped_without_blocking(self):
        # The firmware writes 1 MiB, far more than the pty and the link can
        # hold, while the client is gone; it must finish regardless. It has
        # finished when the firmware stops using the processor (the REPL
        # sleeps while it waits for a key).
        self.board.send(b"for i in range(16384): print('%s')\r\r" % (b"x" * 62))
        self.board.expect(b"... \r\n")
        self.board.close()
        pid = self.board.child_pids()[-1]

        def idle():
            before = cpu_ticks(pid)
            time.sleep(0.5)
            return cpu_ticks(pid) - before <= 5

        boardlib.wait_for(idle, "the flood to finish")
        self.board.open()
        self.board.send(b"print('ping' + '!')\r")
        before = self.board.expect(b"ping!\r\n")
        self.assertLess(len(before), 512 * 1024, "output written while disconnected was kept, not dropped")


if __name__ == "__main__":
    unittest.main(argv=[__file__])
