# A memoryview keeps alive the memory it reads, also when the buffer it was
# made from starts inside an allocation (here the window of a memoryview
# subclass over a slice): after every other reference is gone and the heap
# has been collected and reused, the view still reads and writes the
# original bytes. Hand-checked: CPython cannot subclass memoryview.
import gc


class Window(memoryview):
    pass


def fresh(n):
    return bytearray(b"0123456789abcdefghij" * n)


def view_of_window():
    return memoryview(Window(memoryview(fresh(10))[10:]))


def view_of_cast_window():
    return memoryview(Window(memoryview(fresh(4)).cast("H")[3:]))


def churn():
    return [bytearray(b"x" * 200) for i in range(100)]


views = [view_of_window(), view_of_cast_window(), memoryview(fresh(2))[5:]]
gc.collect()
junk = churn()
for v in views:
    print(len(v), bytes(v[:6]), v[0])
v = views[0]
v[1:3] = b"XY"
gc.collect()
junk = churn()
print(bytes(v[:5]), bytes(memoryview(v)[2:4]), v.hex()[:8])
