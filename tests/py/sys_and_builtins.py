# The sys, tovrik and __future__ modules and the builtins namespace, where
# this system differs from CPython on purpose (fixed version texts, the
# machine record, the override dict), so the expected output is checked by
# hand against the module tables.
import sys, usys, tovrik, builtins, traceback
from __future__ import annotations
print(usys is sys, sys.__name__, sys.platform, sys.byteorder, sys.version_info)
print(sys.maxsize, type(sys.maxsize).__name__, sys.maxsize + 1, sys.maxsize == 2 ** 31 - 1)
print(sys.version.startswith("3.4.0; Ferrolite "), " on " in sys.version, len(sys.version.split(" on ")[1]))
impl = sys.implementation
print(impl.name, impl.version, impl._machine, impl._tvy, impl._tvy & 0xff, impl._tvy >> 8)
print(impl, type(impl).__name__)
print(sys.argv, sys.path, type(sys.modules).__name__, sys.modules is sys.modules)
sys.path.append("/extra")
print(sys.path)
sys.path = ["/lib"]
print(sys.path)
for name, value in (("foo", 1), ("version", "x"), ("modules", {})):
    try:
        setattr(sys, name, value)
    except AttributeError as e:
        print(e)
try:
    del sys.platform
except AttributeError as e:
    print(e)
print(tovrik.const(123), tovrik.const("text"), annotations, tovrik.__name__)
try:
    sys.exit()
except SystemExit as e:
    print("SystemExit", e.args)
try:
    sys.exit("message")
except SystemExit as e:
    print("SystemExit", e.args)
try:
    raise ValueError("shown")
except ValueError as e:
    traceback.print_exception(e)

builtins.extra_name = 5
print(extra_name)
def uses_it():
    return extra_name * 2
print(uses_it())
try:
    builtins.extra_name
except AttributeError:
    print("AttributeError: overrides are not attributes")
del builtins.extra_name
try:
    extra_name
except NameError:
    print("NameError after removing the override")
try:
    del builtins.print
except KeyError as e:
    print("KeyError", e.args)
__repl_print__(None)
__repl_print__([1, "two"])
print(_)
__repl_print__(None)
print(_)
