# A class made by type() keeps the very dict it was given as its
# namespace, so changes made through that dict show in the class's
# attributes and methods at once, even after the class has been used.
d = {"greet": lambda self: "hello"}
T = type("T", (), d)
t = T()
print([t.greet() for _ in range(3)])
d["greet"] = lambda self: "changed"
print([t.greet() for _ in range(3)])
d["extra"] = 5
print(t.extra, T.extra)
del d["greet"]
try:
    t.greet()
except AttributeError:
    print("greet gone")
d.clear()
try:
    print(t.extra)
except AttributeError:
    print("extra gone")
d.update({"greet": lambda self: "back"})
print(t.greet())


class Sub(T):
    pass


s = Sub()
print(s.greet())
d["greet"] = lambda self: "via base dict"
print(s.greet(), [Sub().greet() for _ in range(2)])
d.pop("greet")
print(hasattr(s, "greet"))
