# An uncaught exception ends the program with exit status 1 and its
# traceback on stdout (CPython writes it to stderr and adds source lines, so
# this .exp is checked by hand): one line per frame, outermost first.
# KeyError prints its key as str like every exception (CPython: the repr).
# exit-status: 1
def inner(x):
    return {}[x]

def outer():
    print("before")
    inner("key")

outer()
print("never printed")
