# rainbowio and warnings, checked by hand: the colour wheel's three sections
# and wrap-around, and each warnings filter action.
import rainbowio
import warnings

print([hex(rainbowio.colorwheel(n)) for n in [0, 42, 84, 85, 127, 169, 170, 212, 255, 256, 85.5]])
print(rainbowio.colorwheel(256) == rainbowio.colorwheel(0), rainbowio.colorwheel(300) == rainbowio.colorwheel(44))
print(hex(rainbowio.colorwheel(-1)), rainbowio.colorwheel(-256) == rainbowio.colorwheel(0))
try:
    rainbowio.colorwheel("red")
except TypeError:
    print("TypeError")

class SensorWarning(Warning):
    pass

warnings.warn("plain")
warnings.warn("custom", SensorWarning)
warnings.warn("keyword", category=FutureWarning)
warnings.simplefilter("ignore")
warnings.warn("not shown")
warnings.simplefilter("error")
try:
    warnings.warn("raised", SensorWarning)
except SensorWarning as e:
    print("caught", type(e).__name__, e)
warnings.simplefilter("always")
warnings.warn("shown again")
for category in [ValueError, int, "Warning", None]:
    try:
        warnings.warn("x", category)
    except TypeError as e:
        print(e)
for action in ["default", "module", "once", "", "Error"]:
    try:
        warnings.simplefilter(action)
    except ValueError:
        print(repr(action), "ValueError")
