# The time module, checked by hand: the calendar conversions and their
# normalisation, the clocks moving forward across a sleep, and the errors of
# a board without a real-time clock.
import time

print(time.localtime(946684800))
t = time.localtime(946684800 + 86400 * 59 + 3661)  # 2000-02-29 01:01:01, a leap day
print(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday, t.tm_isdst)
print(tuple(time.localtime(4102444799)))  # the last second of 2099
# Floats are single precision: 2**30 + 0.5 rounds to 2**30.
print(tuple(time.localtime(1073741824.5)), time.localtime(2**30) == time.localtime(2.0**30))
for secs in [946684799, 0, -5, 2**33]:
    try:
        time.localtime(secs)
    except OverflowError as e:
        print(secs, type(e).__name__, e)

print(time.mktime((2000, 1, 1, 0, 0, 0, 0, 0, 0)), time.mktime(time.localtime(1234567890)))
print(time.mktime((2000, 13, 1, 0, 0, 0, 0, 0, 0)) == time.mktime((2001, 1, 1, 0, 0, 0, 0, 0, 0)))
print(time.mktime((2000, 3, 0, 0, 0, 0, 0, 0, 0)) == time.mktime((2000, 2, 29, 0, 0, 0, 0, 0, 0)))
print(time.mktime((2001, 1, 1, 0, 0, -1, 0, 0, 0)) == time.mktime((2000, 12, 31, 23, 59, 59, 0, 0, 0)))
print(time.mktime((2004, 0, 0, 0, 0, 0, 0, 0, 0)) == time.mktime((2003, 11, 30, 0, 0, 0, 0, 0, 0)))
print(time.mktime((2000, 1, 1, 25, 61, 61, 0, 0, 0)) == time.mktime((2000, 1, 2, 2, 2, 1, 0, 0, 0)))
for bad in [(1999, 12, 31, 0, 0, 0, 0, 0, 0), (2000, 1, 1), [2000, 1, 1, 0, 0, 0, 0, 0, 0], 5]:
    try:
        time.mktime(bad)
    except (OverflowError, TypeError) as e:
        print(type(e).__name__, e)

for call in [time.time, time.localtime, lambda: time.localtime(None)]:
    try:
        call()
    except RuntimeError as e:
        print(e)

start = time.monotonic()
start_ns = time.monotonic_ns()
time.sleep(0.05)
time.sleep(0)
time.sleep(0.0004)
elapsed = time.monotonic() - start
elapsed_ns = time.monotonic_ns() - start_ns
print(0.04 <= elapsed < 2, 40000000 <= elapsed_ns < 2000000000, type(start_ns).__name__)
for bad in [-1, -0.01]:
    try:
        time.sleep(bad)
    except ValueError as e:
        print(e)
