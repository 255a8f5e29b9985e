print("both: the package ran")
