# A program that does not compile prints a SyntaxError traceback naming the
# file and line and ends with exit status 1; nothing of it runs. CPython
# shows the offending text with a caret on stderr, so this is hand-checked.
# exit-status: 1
print("not run")
x = (1,
y = 2
