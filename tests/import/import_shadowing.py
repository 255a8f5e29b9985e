# Which names files may take: a fixed built-in module always wins over a
# file, an extensible one gives way to a file on sys.path, and usys is sys.
import sys, usys
print(usys is sys, usys.__name__)
import math
print(math.__name__, hasattr(math, "pi"))
import errno
# errno.NAME is folded by the compiler from the built-in table, so the
# file module is read through getattr.
print(getattr(errno, "EPERM"), errno.from_file, errno.__file__)
import collections
print(collections.__name__, "collections" in sys.modules, "errno" in sys.modules)
