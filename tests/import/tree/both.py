print("both: the module file ran")
