"""build/ferrolite --run FILE.py: one program, one interpreter, then the
launcher exits with the program's status. Output is stdout with LF line ends
and nothing else; diagnostics go only to --log."""

import os
import subprocess
import tempfile
import unittest

import boardlib


class Run(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def run_program(self, text, *options, stdin=subprocess.DEVNULL, input=None):
        path = os.path.join(self.dir.name, "prog.py")
        with open(path, "w") as f:
            f.write(text)
        if input is not None:
            stdin = None
        return subprocess.run([boardlib.ferrolite(), "--run", "prog.py", *options], cwd=self.dir.name,
                              stdin=stdin, input=input, capture_output=True, timeout=boardlib.TIMEOUT)

    def test_exit_status_follows_how_the_program_ended(self):
        cases = [
            ("print('fine')\n", 0, b"fine\n"),
            ("print('a')\nraise ValueError('bad')\n", 1,
             b"a\nTraceback (most recent call last):\n  File \"prog.py\", line 2, in <module>\nValueError: bad\n"),
            ("raise SystemExit(7)\n", 7, b""),
            ("raise SystemExit\n", 0, b""),
            ("raise SystemExit(None)\n", 0, b""),
            ("raise SystemExit('text')\n", 1, b"text\n"),
            # The exit value keeps to its low byte, as a process status does.
            ("raise SystemExit(-1)\n", 255, b""),
            ("raise SystemExit(258)\n", 2, b""),
            ("x = (\n", 1, b"Traceback (most recent call last):\n  File \"prog.py\", line 2\nSyntaxError: invalid syntax\n"),
            ("raise KeyboardInterrupt\n", 1,
             b"Traceback (most recent call last):\n  File \"prog.py\", line 1, in <module>\nKeyboardInterrupt: \n"),
        ]
        for text, status, out in cases:
            proc = self.run_program(text)
            self.assertEqual(proc.returncode, status, text)
            self.assertEqual(proc.stdout, out, text)
            self.assertEqual(proc.stderr, b"", text)

    def test_dis_prints_the_listing_of_every_code_block_without_running(self):
        path = os.path.join(self.dir.name, "prog.py")
        with open(path, "w") as f:
            f.write("def f(a, b=2, *, c):\n    return a + b + c\nprint('was ' + 'run')\n")
        proc = subprocess.run([boardlib.ferrolite(), "--dis", "prog.py"], cwd=self.dir.name,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=boardlib.TIMEOUT)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        text = proc.stdout.decode()
        self.assertNotIn("was run", text)  # compiled, not run
        self.assertIn("code <module>", text)
        self.assertIn("code f", text)
        self.assertIn("n_pos_args=2 n_kwonly_args=1 n_def_pos_args=1", text)
        self.assertIn("MAKE_FUNCTION_DEFARGS", text)
        self.assertIn("RETURN_VALUE", text)
        self.assertNotIn("\r", text)
        # A program that does not compile gives its SyntaxError and status 1.
        with open(path, "w") as f:
            f.write("x = (\n")
        proc = subprocess.run([boardlib.ferrolite(), "--dis", "prog.py"], cwd=self.dir.name,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=boardlib.TIMEOUT)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"SyntaxError: invalid syntax\n", proc.stdout)

    def test_output_has_lf_line_ends_only(self):
        proc = self.run_program("for i in range(300):\n    print(i, 'x' * 50)\n"
                                "def f():\n    raise RuntimeError('deep')\nf()\n")
        self.assertEqual(proc.returncode, 1)
        self.assertNotIn(b"\r", proc.stdout)
        lines = proc.stdout.split(b"\n")
        self.assertEqual(lines[0], b"0 " + b"x" * 50)
        self.assertEqual(lines[299], b"299 " + b"x" * 50)
        self.assertEqual(lines[-2], b"RuntimeError: deep")
        self.assertEqual(lines[-1], b"")

    def test_two_megabytes_of_output_arrive_whole(self):
        proc = self.run_program("line = 'y' * 99\nfor i in range(20000):\n    print(line)\nprint('end')\n")
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stdout, (b"y" * 99 + b"\n") * 20000 + b"end\n")

    def test_a_carriage_return_not_before_a_line_feed_is_kept(self):
        proc = self.run_program("print('a\\rb', end='\\r')\nprint('c')\n")
        self.assertEqual(proc.stdout, b"a\rb\rc\n")

    def test_missing_program_is_a_clear_error(self):
        proc = subprocess.run([boardlib.ferrolite(), "--run", "no-such.py"], cwd=self.dir.name,
                              capture_output=True, timeout=boardlib.TIMEOUT)
        self.assertEqual(proc.returncode, 2)
        self.assertIn(b"cannot read no-such.py", proc.stderr)
        self.assertEqual(proc.stdout, b"")

    def test_the_python_stack_size_is_an_option(self):
        prog = "def down(n):\n    return 0 if n == 0 else 1 + down(n - 1)\nprint(down(60))\n"
        small = self.run_program(prog)
        self.assertEqual(small.returncode, 1)
        self.assertTrue(small.stdout.endswith(b"RuntimeError: pystack exhausted\n"), small.stdout)
        large = self.run_program(prog, "--pystack", "64K")
        self.assertEqual((large.returncode, large.stdout), (0, b"60\n"))

    def test_unbounded_recursion_meets_the_c_stack_check_and_the_program_goes_on(self):
        prog = ("def r(n):\n    return r(n + 1)\n"
                "try:\n    r(0)\nexcept RuntimeError as e:\n    print(e)\nprint('alive')\n")
        proc = self.run_program(prog, "--pystack", "16M")
        self.assertEqual((proc.returncode, proc.stdout), (0, b"maximum recursion depth exceeded\nalive\n"))
        self.assertEqual(proc.stderr, b"")

    def test_every_road_of_unbounded_recursion_ends_in_the_c_stack_check(self):
        # Recursion through class calls, special methods, eval/exec and
        # native recursion over nested containers: each must raise the
        # RuntimeError, never run off the C stack.
        cases = {
            "init": "class H:\n    def __init__(self):\n        H()\nH()\n",
            "getattr": "class A:\n    def __getattr__(self, n):\n        return getattr(self, n)\nA().x\n",
            "eq": "class B:\n    def __eq__(self, o):\n        return [self] == [o]\nB() == B()\n",
            "eval": "def m():\n    return eval('m()')\nm()\n",
            "exec": "def n():\n    exec('n()')\nn()\n",
            "list_eq": "a = []\nb = []\nfor i in range(200000):\n    a = [a]\n    b = [b]\na == b\n",
            "tuple_hash": "t = ()\nfor i in range(200000):\n    t = (t,)\nhash(t)\n",
            "tuple_lt": "t = ()\nu = ()\nfor i in range(200000):\n    t = (t,)\n    u = (u,)\nt < u\n",
        }
        for name, body in cases.items():
            with self.subTest(name):
                prog = "try:\n" + "".join("    " + line + "\n" for line in body.splitlines()) + \
                       "except RuntimeError as e:\n    print(e)\nprint('alive')\n"
                proc = self.run_program(prog, "--pystack", "4M", "--heap", "16M")
                self.assertEqual((proc.returncode, proc.stdout),
                                 (0, b"maximum recursion depth exceeded\nalive\n"), proc.stderr)

    def test_a_larger_first_heap_area_runs_the_same_program(self):
        prog = "a = [str(i) * 20 for i in range(2000)]\nprint(a[5], a[1999] == '1999' * 20)\n"
        for options in ((), ("--heap", "256K")):
            proc = self.run_program(prog, *options)
            self.assertEqual((proc.returncode, proc.stdout), (0, b"55555555555555555555 True\n"), options)

    def test_a_run_uses_a_private_drive_and_logs_only_to_the_log(self):
        log = os.path.join(self.dir.name, "debug.log")
        proc = self.run_program("print('hi')\n", "--log", log)
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (0, b"hi\n", b""))
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["debug.log", "prog.py"])
        with open(log) as f:
            self.assertIn("run: prog.py ended with status 0", f.read())

    def test_an_open_stdin_does_not_keep_the_launcher_alive(self):
        with open(os.path.join(self.dir.name, "prog.py"), "w") as f:
            f.write("print('done')\n")
        proc = subprocess.Popen([boardlib.ferrolite(), "--run", "prog.py"], cwd=self.dir.name,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            status = proc.wait(timeout=boardlib.TIMEOUT)  # stdin stays open meanwhile
            self.assertEqual(status, 0)
            self.assertEqual(proc.stdout.read(), b"done\n")
        finally:
            proc.kill()
            proc.wait()
            proc.stdin.close()
            proc.stdout.close()
            proc.stderr.close()

    def test_input_reads_the_lines_of_stdin_and_its_end_raises_eoferror(self):
        prog = ("print(input('name? '))\nprint(repr(input()))\nprint(input())\n"
                "try:\n    input()\nexcept EOFError as e:\n    print('EOFError', repr(str(e)))\n")
        proc = self.run_program(prog, input=b"Ada\n\nlast line without an end")
        self.assertEqual(proc.returncode, 0, proc.stdout)
        self.assertEqual(proc.stdout, b"name? Ada\n''\nlast line without an end\nEOFError ''\n")
        # Without any input, the first read raises at once and ends the program.
        proc = self.run_program("input()\n")
        self.assertEqual(proc.returncode, 1)
        self.assertTrue(proc.stdout.endswith(b"EOFError: \n"), proc.stdout)

    def test_a_large_stdin_is_read_whole(self):
        data = b"".join(b"line %d\n" % i for i in range(5000))
        prog = "n = 0\ntotal = 0\ntry:\n    while True:\n        total += len(input())\n        n += 1\n" \
               "except EOFError:\n    pass\nprint(n, total)\n"
        proc = self.run_program(prog, input=data)
        self.assertEqual(proc.stdout, b"5000 %d\n" % sum(len(b"line %d" % i) for i in range(5000)))


if __name__ == "__main__":
    unittest.main(argv=[__file__])
