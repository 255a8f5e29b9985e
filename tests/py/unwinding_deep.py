# cpython-agrees
# An exception raised many calls deep runs every finally and __exit__ on
# its way out, innermost first; the chaining attributes say how it was
# raised; a finally that jumps wins over the return or raise it
# interrupts; and reading past the end of stdin (empty here) raises EOFError.
log = []

class Guard:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow
    def __enter__(self):
        return self
    def __exit__(self, kind, value, tb):
        log.append("exit %s %s" % (self.name, kind.__name__ if kind else None))
        return self.swallow

def deep(n):
    with Guard("g%d" % n):
        try:
            if n == 0:
                raise ValueError("bottom")
            return deep(n - 1)
        finally:
            log.append("finally %d" % n)

try:
    deep(20)
except ValueError as e:
    print("caught", e)
print(len(log), log[:4], log[-2:])
log.clear()

# A guard that swallows the exception ends the unwinding there.
def swallowed(n):
    if n == 0:
        raise KeyError("k")
    with Guard("s%d" % n, swallow=(n == 3)):
        swallowed(n - 1)
    return "survived at %d" % n

print(swallowed(6), log)
log.clear()

# Chaining: from sets the cause and suppresses the context; an implicit
# raise keeps the context only; from None suppresses without a cause.
def chain(kind):
    try:
        try:
            raise KeyError("a")
        except KeyError as a:
            if kind == "from":
                raise ValueError("b") from a
            if kind == "none":
                raise ValueError("b") from None
            raise ValueError("b")
    except ValueError as e:
        return (type(e.__cause__).__name__, e.__suppress_context__, type(e.__context__).__name__)

for kind in ("from", "none", "implicit"):
    print(kind, chain(kind))

# An exception raised in a finally replaces the one in flight, which
# becomes its context.
try:
    try:
        raise TypeError("original")
    finally:
        raise IndexError("replacement")
except IndexError as e:
    print("replaced", type(e).__name__, e, type(e.__context__).__name__)

# A jump out of a finally cancels the return or the exception in flight.
def cancelled_return():
    for i in range(3):
        try:
            return i
        finally:
            if i < 2:
                continue
    return "loop ended"

def cancelled_raise():
    while True:
        try:
            raise RuntimeError("lost")
        finally:
            break
    return "raise cancelled"

print(cancelled_return(), cancelled_raise())

# Closing a suspended generator runs its finally; an exception thrown into
# it unwinds through its own handlers first.
def gen():
    try:
        try:
            yield 1
            yield 2
        except ZeroDivisionError:
            log.append("gen caught")
            yield 3
    finally:
        log.append("gen finally")

g = gen()
print(next(g), g.throw(ZeroDivisionError), log)
g.close()
print(log)
log.clear()

# A deep recursion through a generator chain unwinds every level.
def nested(n):
    if n == 0:
        raise OSError("deep in generators")
    try:
        yield from nested(n - 1)
    finally:
        log.append(n)

try:
    list(nested(10))
except OSError as e:
    print("generators:", e, log)

try:
    input()
except EOFError:
    print("EOFError at the end of stdin")
