print("tvypkg.part from source")
