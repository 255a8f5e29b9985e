# Compiled modules: a .tvy file alone on the path is loaded, a tvy-cross
# module prints exactly what its source prints, and a broken .tvy file
# gives the loader's error without leaving a registry entry.
import sys
import compiled
print(compiled.twice(21), compiled.__file__, compiled)
print("---- compiled")
import features
print("---- source")
import features_src
print(features.big == features_src.big, features.Square().angles)
import tvypkg
print(tvypkg.__file__, tvypkg.part.__name__)

bad_files = {
    "other": b"T\x06\x00\x1f",
    "oldver": b"F\x05\x00\x1f",
    "native": b"F\x06\x0f\x1f",
    "cut": bytes(list(open("compiled.tvy", "rb").read())[:20]),
    "empty": b"",
}
for module in sorted(bad_files):
    with open(module + ".tvy", "wb") as f:
        f.write(bad_files[module])
    try:
        __import__(module)
        print(module, "imported?")
    except ValueError as e:
        print(module, e, module in sys.modules)
