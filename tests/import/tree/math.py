print("this file must never be imported as math")
