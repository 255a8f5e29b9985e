print("tvypkg: compiled initialisation", __name__, __path__)
from . import part
