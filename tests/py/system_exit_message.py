# SystemExit with a value that is not an int prints the value and ends with
# exit status 1; CPython prints it to stderr, so this .exp is hand-checked.
# exit-status: 1
print("start")
raise SystemExit("goodbye")
