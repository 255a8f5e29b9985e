print("pkga.sub init", __name__, __path__)
