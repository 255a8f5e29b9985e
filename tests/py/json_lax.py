# The json reader's own rules, which CPython does not share: separators are
# skipped rather than checked, either bracket closes a container, load stops
# after the first value, nesting costs no C stack, and text is validated
# UTF-8. Expected output checked by hand against those rules.
import io
import json

print(json.loads("[1 2 3]"), json.loads('{"a" 1}'), json.loads("[1, 2}"), json.loads('{"a": 1]'))
print(json.loads("[,,1,:2,]"), json.loads('{"a"::1,,}'))
print(json.load(io.StringIO("1 2")), json.load(io.BytesIO(b'[1] trailing')))

s = io.StringIO('{"a": 1}{"b": 2}"c"[3]')
print(json.load(s), json.load(s), json.load(s), json.load(s))

# A source that is no stream is read through readinto, 64 bytes at a time.
class Chunks:
    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.calls = 0

    def readinto(self, buf):
        self.calls += 1
        n = min(len(buf), len(self.data) - self.pos)
        buf[0:n] = self.data[self.pos:self.pos + n]
        self.pos += n
        return n

src = Chunks(b"[" + b"1, " * 99 + b"2]")
print(json.load(src) == [1] * 99 + [2], src.calls)

class NotReady:
    def readinto(self, buf):
        return None

try:
    json.load(NotReady())
except OSError as e:
    print("OSError", e.args[0])

deep = json.loads("[" * 3000 + "]" * 3000)
depth = 0
while deep:
    deep = deep[0]
    depth += 1
print("depth", depth + 1)

try:
    json.loads("[" * 3000)
except ValueError as e:
    print(e)

for bad in [b'"\xff"', b'"\xc3"', b'"\xed\xa0"']:
    try:
        json.loads(bad)
    except UnicodeError:
        print("UnicodeError")

for bad in ['{[1]: 2}', '{{}: 1}', '"\\udc00"', '"\\ud800x"', '"\\ud800\\u0041"', "1.2.3", "--1", "1e", "0x10"]:
    try:
        print(json.loads(bad))
    except ValueError as e:
        print(repr(bad), e)

print(json.loads('{1: "a", 2.5: "b", null: "c", true: "d"}') == {1: "a", 2.5: "b", None: "c", True: "d"})

for seps in [(",",), ["a", "b", "c"], (1, 2)]:
    try:
        json.dumps([1], separators=seps)
    except (TypeError, ValueError) as e:
        print(type(e).__name__)

try:
    json.dump([1], 5)
except OSError as e:
    print(e)
print(json.dumps("\u00e9\u20ac"), json.dumps("\b\f"))
