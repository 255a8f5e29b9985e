# cpython-agrees
# Jumps out of protected blocks run every finally and __exit__ on the way,
# innermost first, whether they leave by break, continue, return or raise.
log = []

class Guard:
    def __init__(self, name):
        self.name = name
    def __enter__(self):
        log.append("enter " + self.name)
    def __exit__(self, *exc):
        log.append("exit " + self.name)
        return False

def leave_by_return():
    for i in range(3):
        with Guard("w%d" % i):
            try:
                if i == 1:
                    return "returned at 1"
            finally:
                log.append("finally %d" % i)

print(leave_by_return(), log)
log.clear()

for i in range(4):
    try:
        try:
            if i == 0:
                continue
            if i == 2:
                break
        finally:
            log.append("inner %d" % i)
    finally:
        log.append("outer %d" % i)
print(log)
log.clear()

def nested_raise(depth):
    with Guard("d%d" % depth):
        try:
            if depth == 0:
                raise ValueError("at the bottom")
            nested_raise(depth - 1)
        finally:
            log.append("finally %d" % depth)

try:
    nested_raise(3)
except ValueError as e:
    print("caught:", e)
print(log)

def return_in_finally_swallows():
    try:
        raise KeyError("lost")
    finally:
        return "finally wins"

print(return_in_finally_swallows())

def gen_with_finally():
    try:
        for i in range(10):
            yield i
    finally:
        print("generator finally")

# The generator is closed explicitly: when an abandoned one is finalised
# depends on the collector, not on the loop.
g = gen_with_finally()
for v in g:
    if v == 2:
        break
print("after loop")
g.close()
