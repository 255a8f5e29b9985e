# Failed imports leave no registry entry; errors from the file propagate;
# an empty or missing sys.path leaves only the built-in modules.
import sys
for attempt in range(2):
    try:
        import raises
    except ValueError as e:
        print("attempt", attempt, "ValueError", e, "raises" in sys.modules)
try:
    import badsyntax
except SyntaxError as e:
    print("SyntaxError", "badsyntax" in sys.modules)
try:
    import nosuchmodule
except ImportError as e:
    print(e)
try:
    import pkga.nosuch
except ImportError as e:
    print(e, "pkga" in sys.modules)
try:
    import math.sqrt
except ImportError as e:
    print(e)
try:
    import pkga.sub.leaf.deeper
except ImportError as e:
    print(e)
try:
    __import__("x" * 100)
except RuntimeError as e:
    print("RuntimeError", e.args)

import both
sys.path = []
print(sys.path)
try:
    import both
except ImportError as e:
    print("empty path:", e)
import math
print("built-in still found:", math.__name__)
sys.path = ("", "/lib")
import both
print("tuple path finds the registry entry")
del sys.path
try:
    import noinit
except ImportError as e:
    print("no path:", e)
import gc
print("built-in without path:", gc.__name__)
try:
    print(sys.path)
except AttributeError as e:
    print("AttributeError")
sys.path = ["", "/lib"]
import noinit
try:
    sys.foo = 1
except AttributeError as e:
    print(e)
try:
    sys.path = 5
    import noinit2
except TypeError as e:
    print("TypeError")
