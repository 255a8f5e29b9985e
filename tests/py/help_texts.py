# needs: hashlib, zlib, usb_cdc
# (the list of built-in modules below includes them)
# help(): the greeting, the built-in module list in four columns of 18
# characters (only an interned "modules" asks for it), and an object's type
# with the table behind it. The texts are this system's own, checked by hand.
help()
help("modules")
help(5)
import gc
help(gc)
class Small:
    size = 3
help(Small)
help(None)
