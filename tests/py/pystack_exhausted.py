# With the board's 2048-byte Python stack, deep recursion runs out of frames
# and raises RuntimeError "pystack exhausted", which the program can catch
# and go on; CPython's limit is far deeper, so this .exp is hand-checked.
def down(n):
    return 0 if n == 0 else 1 + down(n - 1)

print(down(5))
try:
    down(10000)
except RuntimeError as e:
    print("RuntimeError:", e)
print("still running")
