# Files on the drive that --run mounts at "/": text written line by line and
# read back, appending, binary bytes above 127, and a missing file. The
# expected output is checked by hand: 2000 lines "line N\n" take
# 10*7 + 90*8 + 900*9 + 1000*10 = 18890 bytes, and the binary file holds
# 100 copies of bytes 0-255 (sum 100 * 32640).
with open('/data.txt', 'w') as f:
    for i in range(2000):
        f.write('line %d\n' % i)
with open('/data.txt') as f:
    lines = f.readlines()
print(len(lines), repr(lines[0]), repr(lines[-1]))
with open('/data.txt', 'a') as f:
    f.write('tail\n')
with open('/data.txt') as f:
    print(len(f.read()))
with open('/bin.dat', 'wb') as f:
    f.write(bytes(range(256)) * 100)
with open('/bin.dat', 'rb') as f:
    b = f.read()
print(len(b), b[255], b[256], sum(b))
try:
    open('/missing.txt')
except OSError as e:
    print('OSError', e.args[0])
