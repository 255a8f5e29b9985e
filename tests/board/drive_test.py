"""The FERROLITE drive on the board: a fresh flash file becomes the
first-start drive, which mtools reads at offset 0 of the flash file and
fsck.fat finds clean; a second start changes no byte of the flash; and a
drive whose volume cannot be mounted is left as it is."""

import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

import boardlib

PAGE = 4096
# The first start also leaves /boot_out.txt with what boot.py's run printed.
BOOT_OUT = (boardlib.BANNER + b"\r\nBoard ID:nordic_nrf54h20dk\r\nUID:" + boardlib.DEFAULT_UID.encode() + b"\r\n")
FILES = {
    "/.fseventsd/no_log": b"",
    "/.metadata_never_index": b"",
    "/.Trashes": b"",
    "/.Trash-1000": b"",
    "/sd/placeholder.txt": b"SD cards mounted at /sd will hide this file from Python.\n",
    "/settings.toml": b"",
    "/code.py": b'print("Hello World!")\n',
}
DIRS = {"/.fseventsd", "/sd", "/lib"}


def tool(*args):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")
    return subprocess.run(args, capture_output=True, env=env, timeout=boardlib.TIMEOUT)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def boot(folder, flash, expect, flash_size="8M"):
    """Starts the board on `flash`, waits until it waits after its first run
    (`expect` is b"safe mode" for a board without a drive), and stops it."""
    board = boardlib.Board(folder=folder, flash=flash, flash_size=flash_size)
    try:
        board.open()
        if expect == b"safe mode":
            # No start-up window in safe mode: its first words may have gone
            # out before this client connected, so a key must bring a prompt.
            boardlib.wait_for(lambda: "USB initialized" in board.log_text(), "the board to start")
            board.send(b"\r")
            board.expect_clean(boardlib.PROMPT)
        else:
            got = board.expect_clean(boardlib.PRESS_ANY_KEY)
            assert b"Running in safe mode" not in got, got
        return board.log_text()
    finally:
        board.stop()


@unittest.skipUnless(all(shutil.which(t) for t in ("mdir", "mtype", "mlabel", "fsck.fat")),
                     "mtools and dosfstools are needed")
class Drive(unittest.TestCase):
    def test_a_fresh_flash_becomes_the_drive_and_a_second_start_changes_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            flash = os.path.join(folder, "flash.bin")
            boot(folder, flash, b"created")
            self.assertEqual(os.path.getsize(flash), 8 << 20)

            listing = tool("mdir", "-/", "-b", "-i", flash, "::")
            self.assertEqual(listing.returncode, 0, listing.stderr)
            seen = {line[2:].rstrip("/") for line in listing.stdout.decode().splitlines() if len(line) > 2}
            self.assertEqual(seen, set(FILES) | DIRS | {"/boot_out.txt"})
            for path, contents in list(FILES.items()) + [("/boot_out.txt", BOOT_OUT)]:
                typed = tool("mtype", "-i", flash, "::" + path)
                self.assertEqual(typed.returncode, 0, path)
                self.assertEqual(typed.stdout, contents, path)
            label = tool("mlabel", "-s", "-i", flash, "::")
            self.assertIn(b"Volume label is FERROLITE", label.stdout)

            # The volume is the flash without its last page (the scratch page).
            volume = os.path.join(folder, "volume.img")
            with open(flash, "rb") as f, open(volume, "wb") as out:
                out.write(f.read(os.path.getsize(flash) - PAGE))
            fsck = tool("fsck.fat", "-n", volume)
            self.assertEqual(fsck.returncode, 0, fsck.stdout)
            report = [line for line in fsck.stdout.decode().splitlines()
                      if not line.startswith("fsck.fat ") and not (line.startswith(volume + ": ") and " files, " in line)]
            self.assertEqual(report, [])

            before = digest(flash)
            boot(folder, flash, b"mounted")
            self.assertEqual(digest(flash), before, "a second start changed the flash")

    def test_a_drive_that_cannot_be_mounted_is_not_reformatted(self):
        with tempfile.TemporaryDirectory() as folder:
            flash = os.path.join(folder, "flash.bin")
            boot(folder, flash, b"created", flash_size="1M")
            # Power lost while the first page was rewritten: it reads erased,
            # and the start-up restores it from its copy in the scratch page.
            with open(flash, "r+b") as f:
                original = f.read(PAGE)
                f.seek(0)
                f.write(b"\xff" * PAGE)
            boot(folder, flash, b"mounted")
            with open(flash, "rb") as f:
                self.assertEqual(f.read(PAGE), original, "the first page was restored")
            # Without the copy the drive cannot be mounted, and stays as it is.
            with open(flash, "r+b") as f:
                f.write(b"\xff" * PAGE)
                f.seek(1024 * 1024 - PAGE)
                f.write(b"\xff" * PAGE)
            before = digest(flash)
            log = boot(folder, flash, b"safe mode")
            self.assertIn("not formatting", log)
            self.assertEqual(digest(flash), before, "the user's data must stay on the flash")


if __name__ == "__main__":
    unittest.main(argv=[__file__])
