# cpython-agrees
# A generator that has not started: send takes only None, close ends it
# without running any of its code, throw raises the exception at once and
# ends it; a running generator cannot be resumed from inside itself.
def tracked():
    print("body started")
    try:
        yield 1
        yield 2
    finally:
        print("finally ran")

g = tracked()
try:
    g.send(5)
except TypeError as e:
    print("TypeError", e)
print(g.send(None), next(g))
g.close()

g = tracked()
print(g.close(), list(g))

g = tracked()
try:
    g.throw(ValueError("early"))
except ValueError as e:
    print("ValueError", e.args)
try:
    next(g)
except StopIteration:
    print(list(g), "ended")

g = tracked()
try:
    g.throw(KeyError)
except KeyError as e:
    print("KeyError class thrown", type(e).__name__)

g = tracked()
try:
    g.throw(StopIteration)
except RuntimeError as e:
    print("RuntimeError", e)

def catcher():
    try:
        yield "first"
    except ValueError as e:
        yield "caught " + str(e)
    yield "after"

g = catcher()
print(next(g), g.throw(ValueError("mid")), next(g))

def echo():
    received = []
    while True:
        v = yield len(received)
        if v is None:
            return received
        received.append(v)

e = echo()
print(next(e), e.send("a"), e.send("b"))
try:
    e.send(None)
except StopIteration as s:
    print("returned", s.value)

def selfish():
    yield me.send(None)
me = selfish()
try:
    next(me)
except ValueError as e:
    print("ValueError", e)

def refuses():
    try:
        yield 1
    except GeneratorExit:
        yield 2
r = refuses()
next(r)
try:
    r.close()
except RuntimeError as e:
    print("RuntimeError", e)

def delegate():
    result = yield from catcher()
    yield ("done", result)
d = delegate()
print(next(d), d.throw(ValueError("through")), next(d), next(d))
print(list(x * 2 for x in range(3)), sum(x for x in range(5) if x % 2))
