"""The usb_cdc module on the board: the data port exists only when boot.py
enabled it (the objects are None while boot.py runs), it carries a fast
burst both ways without loss, its timeout reads back, the console object
counts typed but unread bytes, and a console disabled in boot.py carries
nothing once USB has started."""

import os
import tempfile
import time
import unittest

import boardlib

ECHO = (b"import usb_cdc\n"
        b"d = usb_cdc.data\n"
        b"print(d is not None, usb_cdc.console is not None)\n"
        b"d.timeout = 0.5\n"
        b"print(d.timeout, d.write_timeout, d.out_waiting, d.connected)\n"
        b"d.timeout = None\n"
        b"print(d.timeout)\n"
        b"while True:\n"
        b"    line = d.readline()\n"
        b"    d.write(line)\n"
        b"    if line.startswith(b'<end>'):\n"
        b"        break\n"
        b"print('echo done')\n")


@unittest.skipUnless(boardlib.have_mtools(), "mtools are needed to put files on the drive")
class UsbCdc(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.board = None

    def tearDown(self):
        if self.board is not None:
            self.board.stop()
        self.tmp.cleanup()

    def boot(self, files, extra=()):
        flash = boardlib.first_start_flash(self.tmp.name)
        for name, data in files.items():
            boardlib.put_file(flash, name, data)
        self.flash = flash
        self.board = boardlib.Board(folder=self.tmp.name, flash=flash, extra=list(extra))
        self.board.open()
        return self.board

    def test_the_data_port_enabled_in_boot_py_echoes_a_burst(self):
        link = os.path.join(self.tmp.name, "data")
        boot = b"import usb_cdc\nprint(usb_cdc.console, usb_cdc.data)\nusb_cdc.enable(console=True, data=True)\n"
        board = self.boot({"boot.py": boot, "code.py": ECHO}, ["--data-link", link])
        got = board.expect_clean(b"None\r\n")
        self.assertIn(b"True True\r\n0.5 None 0 True\r\n", got)
        fd = os.open(link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        data = boardlib.Board.__new__(boardlib.Board)
        data.fd, data.buffer = fd, b""
        try:
            burst = b"".join(b"line %05d %s\n" % (i, b"x" * (i % 50)) for i in range(400)) + b"<end>\n"
            data.send(burst)  # far more than the 128-byte receive queue holds
            self.assertEqual(data.expect(b"<end>\n"), burst)
        finally:
            os.close(fd)
        board.expect_clean(b"echo done\r\n")
        self.assertIn(b"None None\r\n", boardlib.get_file(self.flash, "boot_out.txt"), "None while boot.py runs")

    def test_by_default_there_is_no_data_port(self):
        program = (b"import usb_cdc\nprint(usb_cdc.data, type(usb_cdc.console).__name__)\n"
                   b"import time\nwhile usb_cdc.console.in_waiting < 3:\n    time.sleep(0.01)\n"
                   b"print('waiting', usb_cdc.console.in_waiting)\nusb_cdc.console.reset_input_buffer()\n"
                   b"print('left', usb_cdc.console.in_waiting)\n")
        board = self.boot({"code.py": program})
        board.expect_clean(b"None Serial\r\n")
        board.send(b"abc")
        got = board.expect_clean(boardlib.PRESS_ANY_KEY)
        self.assertIn(b"waiting 3\r\nleft 0\r\n", got)

    def test_a_console_disabled_in_boot_py_is_gone_after_usb_starts(self):
        link = os.path.join(self.tmp.name, "data")
        boot = b"import usb_cdc\nusb_cdc.enable(console=False, data=True)\nprint('boot ran')\n"
        program = (b"import usb_cdc, supervisor\n"
                   b"print('to nowhere')\n"
                   b"usb_cdc.data.write(b'%r %r\\n' % (usb_cdc.console is None, supervisor.runtime.serial_connected))\n")
        board = self.boot({"boot.py": boot, "code.py": program}, ["--data-link", link])
        boardlib.wait_for(lambda: os.path.islink(link), "the data link")
        fd = os.open(link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        data = boardlib.Board.__new__(boardlib.Board)
        data.fd, data.buffer = fd, b""
        try:
            self.assertEqual(data.expect(b"\n"), b"True False\n")
        finally:
            os.close(fd)
        # Neither the program's output, nor the run cycle's messages, nor a
        # REPL woken by a key reach the terminal on the old console port.
        board.send(b"\r\n")
        end = time.monotonic() + 1.0
        while time.monotonic() < end:
            board.read_some()
        self.assertEqual(boardlib.strip_titles(board.buffer), b"")
        self.assertIn(b"boot ran", boardlib.get_file(self.flash, "boot_out.txt"))


if __name__ == "__main__":
    unittest.main(argv=[__file__])
