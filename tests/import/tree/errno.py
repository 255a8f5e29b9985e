print("errno from the drive")
EPERM = "the file's EPERM"
from_file = True
