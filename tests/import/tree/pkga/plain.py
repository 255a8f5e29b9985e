# A module inside a package, not a package itself: "." is pkga.
from . import sibling
print("plain sees", sibling.name, sibling.__name__)
from .sibling import name as sibling_name
print("plain from .sibling", sibling_name)
try:
    from .. import anything
except ImportError as e:
    print("plain ..:", e)
