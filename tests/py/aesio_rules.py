# aesio's argument rules and chaining state, checked by hand: key and IV
# lengths, the mode checks, buffer lengths per mode, an IV that is no
# buffer, rekey restarting the chain, in-place and overlapping buffers, and
# the mode property.
import aesio

KEY = bytes(range(16))
IV = bytes(range(100, 116))
print(aesio.MODE_ECB, aesio.MODE_CBC, aesio.MODE_CTR, aesio.block_size, aesio.key_size)

for key in [b"", bytes(15), bytes(17), bytes(33)]:
    try:
        aesio.AES(key)
    except ValueError as e:
        print(len(key), e)
for mode in [0, 3, 4, 5, 7]:
    try:
        aesio.AES(KEY, mode)
    except NotImplementedError as e:
        print(mode, e)
for iv in [bytes(15), bytes(17)]:
    try:
        aesio.AES(KEY, aesio.MODE_CBC, iv)
    except ValueError as e:
        print(len(iv), e)
for iv in [12345, "sixteen chars!!!", [0] * 16]:
    try:
        aesio.AES(KEY, aesio.MODE_CBC, iv)
        print(type(iv).__name__, "accepted")
    except TypeError:
        print(type(iv).__name__, "TypeError")

aes = aesio.AES(KEY)
for src, dest in [(bytes(16), bytearray(15)), (bytes(32), bytearray(32)), (bytes(8), bytearray(8))]:
    try:
        aes.encrypt_into(src, dest)
    except ValueError as e:
        print(len(src), len(dest), e)
try:
    aes.encrypt_into(bytes(16), bytes(16))
except TypeError:
    print("read-only destination: TypeError")
cbc = aesio.AES(KEY, aesio.MODE_CBC, IV)
for n in [15, 17, 0]:
    try:
        cbc.encrypt_into(bytes(n), bytearray(n))
        print(n, "accepted")
    except ValueError as e:
        print(n, e)

# rekey without an IV restarts the chain from zeros.
a = aesio.AES(KEY, aesio.MODE_CBC, IV)
first = bytearray(16)
a.encrypt_into(bytes(16), first)
a.rekey(KEY)
again = bytearray(16)
a.encrypt_into(bytes(16), again)
zero_iv = bytearray(16)
aesio.AES(KEY, aesio.MODE_CBC).encrypt_into(bytes(16), zero_iv)
print(again == zero_iv, again != first, a.mode)
a.rekey(KEY, IV)
with_iv = bytearray(16)
a.encrypt_into(bytes(16), with_iv)
print(with_iv == first)

# CTR: one call of 20 bytes differs from two calls of 10 after the first 10.
one = bytearray(20)
aesio.AES(KEY, aesio.MODE_CTR, IV).encrypt_into(bytes(20), one)
c = aesio.AES(KEY, aesio.MODE_CTR, IV)
x = bytearray(10)
y = bytearray(10)
c.encrypt_into(bytes(10), x)
c.encrypt_into(bytes(10), y)
print(one[:10] == x, one[10:] == y)

# In place, and with the destination overlapping the source.
buf = bytearray(b"0123456789abcdef" * 3)
copy = bytearray(32)
aesio.AES(KEY, aesio.MODE_CBC, IV).encrypt_into(buf[:32], copy)
inplace = bytearray(b"0123456789abcdef" * 2)
aesio.AES(KEY, aesio.MODE_CBC, IV).encrypt_into(inplace, inplace)
print(inplace == copy)
view = memoryview(buf)
aesio.AES(KEY, aesio.MODE_CBC, IV).encrypt_into(view[0:32], view[16:48])
print(buf[16:48] == copy)

m = aesio.AES(KEY)
m.mode = aesio.MODE_CTR
print(m.mode)
try:
    m.mode = 9
except NotImplementedError as e:
    print(e)
print(m.mode)

empty = bytearray()
aesio.AES(KEY, aesio.MODE_CTR, IV).encrypt_into(empty, empty)
print("empty", empty)
