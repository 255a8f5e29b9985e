"""--run with --flash: the program sees the drive at "/", what it writes is
on the flash afterwards where mtools reads it and fsck.fat finds the volume
clean, and the next run finds it again; without --flash each run gets a
fresh private drive."""

import os
import shutil
import subprocess
import tempfile
import unittest

import boardlib

PAGE = 4096


def tool(*args):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")
    return subprocess.run(args, capture_output=True, env=env, timeout=boardlib.TIMEOUT)


class RunDrive(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def run_program(self, text, *options):
        path = os.path.join(self.dir.name, "prog.py")
        with open(path, "w") as f:
            f.write(text)
        return subprocess.run([boardlib.ferrolite(), "--run", "prog.py", *options], cwd=self.dir.name,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=boardlib.TIMEOUT)

    WRITE = ("import os\n"
             "os.mkdir('/lib/pkg')\n"
             "with open('/lib/pkg/saved.txt', 'w') as f:\n"
             "    f.write('kept across runs\\n' * 100)\n"
             "f = open('/unclosed.txt', 'w')\n"
             "f.write('closed by the end of the run')\n"
             "print(sorted(os.listdir('/lib')))\n")

    def test_files_written_with_a_flash_file_stay_on_it(self):
        flash = os.path.join(self.dir.name, "flash.bin")
        proc = self.run_program(self.WRITE, "--flash", flash, "--flash-size", "1M")
        self.assertEqual((proc.returncode, proc.stdout), (0, b"['pkg']\n"), proc.stderr)
        proc = self.run_program("print(open('/lib/pkg/saved.txt').read(17), open('/unclosed.txt').read())\n",
                                "--flash", flash)
        self.assertEqual((proc.returncode, proc.stdout), (0, b"kept across runs\n closed by the end of the run\n"),
                         proc.stderr)
        if not all(shutil.which(t) for t in ("mtype", "fsck.fat")):
            self.skipTest("mtools and dosfstools are needed for the host's view")
        typed = tool("mtype", "-i", flash, "::/lib/pkg/saved.txt")
        self.assertEqual((typed.returncode, typed.stdout), (0, b"kept across runs\n" * 100), typed.stderr)
        volume = os.path.join(self.dir.name, "volume.img")
        with open(flash, "rb") as f, open(volume, "wb") as out:
            out.write(f.read(os.path.getsize(flash) - PAGE))  # without the scratch page
        fsck = tool("fsck.fat", "-n", volume)
        self.assertEqual(fsck.returncode, 0, fsck.stdout)
        report = [line for line in fsck.stdout.decode().splitlines()
                  if not line.startswith("fsck.fat ") and not (line.startswith(volume + ": ") and " files, " in line)]
        self.assertEqual(report, [])

    def test_erase_filesystem_resets_with_a_fresh_drive(self):
        flash = os.path.join(self.dir.name, "flash.bin")
        proc = self.run_program("open('/keep.txt', 'w').write('x')\n", "--flash", flash, "--flash-size", "1M")
        self.assertEqual(proc.returncode, 0, proc.stdout)
        proc = self.run_program("import storage\nstorage.erase_filesystem()\nprint('still running')\n",
                                "--flash", flash)
        self.assertNotIn(b"still running", proc.stdout)
        proc = self.run_program("import os\nprint(sorted(os.listdir('/')))\n", "--flash", flash)
        self.assertEqual(proc.stdout, b"['.Trash-1000', '.Trashes', '.fseventsd', '.metadata_never_index', "
                                      b"'code.py', 'lib', 'sd', 'settings.toml']\n")

    def test_without_a_flash_file_every_run_starts_from_the_first_start_drive(self):
        proc = self.run_program(self.WRITE)
        self.assertEqual((proc.returncode, proc.stdout), (0, b"['pkg']\n"), proc.stderr)
        proc = self.run_program("import os\nprint(os.listdir('/lib'), open('/code.py').read())\n")
        self.assertEqual((proc.returncode, proc.stdout), (0, b"[] print(\"Hello World!\")\n\n"), proc.stderr)


if __name__ == "__main__":
    unittest.main(argv=[__file__])
