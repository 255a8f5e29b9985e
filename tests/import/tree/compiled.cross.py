print("compiled:", __name__, __file__.endswith(".tvy"))
def twice(x):
    return 2 * x
