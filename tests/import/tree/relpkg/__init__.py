# A package's __init__ is its own base for relative imports.
from . import helper
print("relpkg init has", helper.answer)
