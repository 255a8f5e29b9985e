# Packages, submodules and the registry: a dotted import binds each level
# in its parent; a package beats a same-named module file, a module file
# beats a directory without initialisation file, and a bare directory is
# an empty package.
import sys
import pkga.sub.leaf
print(pkga.__name__, pkga.sub.__name__, pkga.sub.leaf.value)
print(pkga.sub.leaf.__file__, pkga.__file__)
print(sorted(k for k in sys.modules))
m = __import__("pkga.sub.leaf", None, None, ("x",))
print(m is pkga.sub.leaf, __import__("pkga.sub.leaf") is pkga)
import pkga.sub.leaf as leaf
print(leaf.value)
from pkga.sub import leaf as leaf2
print(leaf2 is leaf)

import both
import noinit
import emptydir
print(emptydir, emptydir.__path__, "emptydir" in sys.modules)
print(noinit.__file__, both.__file__)

import math
print("math" in sys.modules, "both" in sys.modules, math.sqrt(4.0))
import pkga.sibling
print(pkga.sibling.name, "pkga.sibling" in sys.modules)
# Importing again finds the registry entry and runs nothing.
import pkga.sub.leaf, both
print("done")
