# Empty dependencies file for fl_sim.
# This may be replaced when dependencies are built.
