# cpython-agrees
def order():
    try:
        print("try")
        return "from try"
    finally:
        print("finally")

print(order())

def finally_overrides():
    try:
        return 1
    finally:
        return 2

print(finally_overrides())

for i in range(3):
    try:
        if i == 1:
            continue
        if i == 2:
            break
        print("body", i)
    finally:
        print("finally", i)

class MyError(ValueError):
    pass

try:
    raise MyError("custom")
except ValueError as e:
    print(type(e).__name__, e, isinstance(e, MyError))

try:
    try:
        {}["missing"]
    except KeyError as e:
        raise RuntimeError("wrapped") from e
except RuntimeError as e:
    print(type(e.__cause__).__name__, e.__suppress_context__, e.__cause__ is e.__context__)

try:
    try:
        1 / 0
    except ZeroDivisionError:
        int("x")
except ValueError as e:
    print(type(e).__name__, type(e.__context__).__name__)

def deep(n):
    if n == 0:
        raise IndexError("bottom")
    deep(n - 1)

try:
    deep(8)
except IndexError as e:
    print("caught", e)

class Ctx:
    def __enter__(self):
        print("enter")
        return self
    def __exit__(self, t, v, tb):
        print("exit", t.__name__ if t else None)
        return t is KeyError

with Ctx():
    raise KeyError("swallowed")
with Ctx() as c:
    print("inside", type(c).__name__)
print("after with")
try:
    raise TypeError("a", 2)
except (KeyError, TypeError) as e:
    print(e.args)
else:
    print("not here")
try:
    pass
except Exception:
    print("not here")
else:
    print("else runs")
