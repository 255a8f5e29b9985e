"""The pty console: raw from the start, exact echo (a fast 64 KiB burst
included), and output while nobody is connected never blocks the board."""

import os
import random
import select
import termios
import time
import unittest

import boardlib


class Console(unittest.TestCase):
    def setUp(self):
        self.board = boardlib.Board()
        self.board.open()
        # The boot banner may come before or after the client opens the pty:
        # an echoed marker ends everything the board sent at start-up.
        self.board.send(b"[sync]")
        self.board.expect(b"[sync]")

    def tearDown(self):
        self.board.stop()

    def test_the_link_is_a_raw_pty_and_the_board_answers(self):
        attrs = termios.tcgetattr(self.board.fd)
        self.assertEqual(attrs[3] & (termios.ICANON | termios.ECHO | termios.ISIG), 0)
        self.assertEqual(attrs[1] & termios.OPOST, 0)
        self.board.send(boardlib.STATUS)
        self.board.expect(b"ferrolite placeholder echo: drive created uid f37a1c05e2409b6d\r\n")

    def test_every_byte_value_comes_back_exactly(self):
        data = bytes(b for b in range(256) if b not in boardlib.CONTROL_BYTES)
        self.board.send(b"<" + data + b">")
        self.assertTrue(self.board.expect(b"<" + data + b">").endswith(b"<" + data + b">"))

    def test_a_fast_64k_burst_loses_no_byte(self):
        rng = random.Random(1234)
        allowed = [b for b in range(256) if b not in boardlib.CONTROL_BYTES]
        data = bytes(rng.choice(allowed) for _ in range(64 * 1024))
        fd = self.board.fd
        sent = 0
        received = bytearray()
        end = time.monotonic() + boardlib.TIMEOUT
        while len(received) < len(data):
            self.assertLess(time.monotonic(), end, "echo stalled after %d of %d bytes" % (len(received), len(data)))
            want_write = [fd] if sent < len(data) else []
            readable, writable, _ = select.select([fd], want_write, [], 1.0)
            if writable:
                try:
                    sent += os.write(fd, data[sent:sent + 8192])
                except BlockingIOError:
                    pass
            if readable:
                try:
                    received += os.read(fd, 65536)
                except BlockingIOError:
                    pass
        self.assertEqual(len(received), len(data))
        self.assertTrue(bytes(received) == data, "echoed bytes differ from those sent")
        self.assertNotIn("overflow", self.board.log_text())

    def test_output_while_nobody_is_connected_is_dropped_without_blocking(self):
        # The firmware writes 1 MiB, far more than the pty and the link can
        # hold, while the client is gone; it must finish regardless.
        self.board.send(boardlib.FLOOD)
        self.board.close()
        boardlib.wait_for(lambda: "placeholder: flood done" in self.board.log_text(), "the flood to finish")
        self.board.open()
        self.board.send(b"ping!")
        before = self.board.expect(b"ping!")
        self.assertLess(len(before), 512 * 1024, "output written while disconnected was kept, not dropped")


if __name__ == "__main__":
    unittest.main(argv=[__file__])
