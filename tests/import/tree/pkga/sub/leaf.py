print("leaf", __name__, __file__)
value = 3
