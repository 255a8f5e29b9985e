print("never printed")
def (:
