print("pkga init", __name__, __path__)
