print("helper", __name__)
answer = 42
