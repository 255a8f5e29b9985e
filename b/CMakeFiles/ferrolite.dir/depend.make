# Empty dependencies file for ferrolite.
# This may be replaced when dependencies are built.
