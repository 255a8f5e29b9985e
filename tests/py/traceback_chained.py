# "raise ... from ..." prints the cause first, then the direct-cause line; an
# exception raised while handling another prints "During handling". The
# traceback goes to stdout without source lines, and KeyError prints its
# argument as str like every exception (CPython shows the repr), so this
# .exp is hand-checked.
# exit-status: 1
try:
    try:
        raise KeyError("first")
    except KeyError:
        raise ValueError("second")
except ValueError as e:
    raise RuntimeError("third") from e
