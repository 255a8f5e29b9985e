# cpython-agrees
s = "Hello, World"
print(s.lower(), s.upper(), s[1], s[-1])
print(s.split(", "), "-".join(["a", "b", "c"]), s.replace("l", "L"), s.find("o"), s.rfind("o"))
print(s.startswith("He"), s.endswith("x"), "  pad  ".strip() + "|", "a,b,,c".split(","))
print("abc" * 3, "b" in "abc", "%d-%s-%5.2f" % (3, "x", 3.14159), "{}+{}={}".format(1, 2, 3))
print(str(12), "a" < "b", "abc" == "ab" + "c", "x".center(7) + "|")
name, n = "pi", 3.14159
print(f"{name}={n:.3f}", f"{n!r:>12}", f"{'nested'}", f"{42:08b}", f"{1234567:,}")
print(f"{name!r} {n:e} {255:#x} {-3:+d} {'left':<6}|{'right':>6}|")
print("A1 b2".isalpha(), "  x ".lstrip() + "|", "a-b-c".rsplit("-", 1), "12".isdigit())
for ch in "héllo":
    print(ch, end=" ")
print()
print("a", "b", "c", sep="::", end="!\n")
