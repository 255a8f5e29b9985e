# An exception raised inside an except block carries the one being handled
# as its context: the traceback shows both, joined by the "During handling"
# line. Hand-checked: the traceback goes to stdout without source lines.
# exit-status: 1
def handler():
    try:
        [].pop()
    except IndexError:
        None.missing

handler()
