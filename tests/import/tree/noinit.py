print("noinit: the module file ran")
