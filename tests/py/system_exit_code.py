# SystemExit ends the program quietly; its int value is the exit status.
# The status is what the runner checks; CPython agrees on both, but the
# module sys is not there yet, so the program raises SystemExit itself.
# exit-status: 3
print("leaving")
try:
    raise SystemExit(3)
finally:
    print("finally runs on the way out")
