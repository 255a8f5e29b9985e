# dir(obj) tries every interned name on the object and leaves out names
# whose lookup raises, but an interrupt, an exit or a reload request raised
# during a lookup always gets through. CPython's dir does not evaluate
# properties, so this output is this system's own, checked by hand.
class Quiet:
    @property
    def broken(self):
        raise ValueError("not shown")
    plain = 1
names = dir(Quiet())
print("plain" in names, "broken" in names)
try:
    hasattr(Quiet(), "broken")
except ValueError as e:
    print("hasattr lets ValueError through:", e)
print(getattr(Quiet(), "missing", None))

for kind in (KeyboardInterrupt, SystemExit, ReloadException):
    class Loud:
        @property
        def boom(self):
            raise kind("from a property")
    try:
        dir(Loud())
        print(kind.__name__, "was swallowed")
    except kind as e:
        print(kind.__name__, "got through:", e.args)
