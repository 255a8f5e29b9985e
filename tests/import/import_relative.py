# Relative imports: "." from a plain module is its package, a package's
# __init__ is its own base, and going above the top or importing relatively
# from the main program fails.
import pkga.plain
import relpkg
print(relpkg.helper.answer, relpkg.helper.__name__)
try:
    from . import anything
except ImportError as e:
    print("main .:", e)
try:
    from .. import anything
except ImportError as e:
    print("main ..:", e)
# __import__ with an explicit level and globals.
m = __import__("sibling", {"__name__": "pkga.plain"}, None, ("name",), 1)
print(m.__name__, m.name)
m = __import__("", {"__name__": "pkga", "__path__": "pkga"}, None, ("x",), 1)
print(m.__name__)
for bad in (5, {}):
    try:
        __import__("x", bad, None, None, 1)
    except (TypeError, KeyError) as e:
        print(type(e).__name__, e)
try:
    __import__("x", None, None, None, -1)
except ValueError as e:
    print("ValueError", e.args)
try:
    __import__("")
except ValueError as e:
    print("ValueError", e.args)
