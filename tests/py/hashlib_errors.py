# needs: hashlib
# hashlib's own argument rules: names are exact and case-sensitive, the name
# must be a str, data must offer a buffer. Checked by hand.
import hashlib

for name in ["SHA256", "sha512", "md5", "", "sha-1"]:
    try:
        hashlib.new(name)
    except ValueError as e:
        print(repr(name), e)
for name in [b"sha1", 1, None]:
    try:
        hashlib.new(name)
    except TypeError:
        print(repr(name), "TypeError")
h = hashlib.new("sha1")
for data in ["text", 5, [1]]:
    try:
        h.update(data)  # a str offers its UTF-8 bytes as a buffer
        print(repr(data), "accepted")
    except TypeError:
        print(repr(data), "TypeError")
try:
    h.digest_size = 3
except AttributeError:
    print("digest_size is read-only")
print(type(h).__name__, hashlib.new("sha256", data=b"").digest_size)
