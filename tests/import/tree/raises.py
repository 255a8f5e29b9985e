print("raises: running")
raise ValueError("boom")
