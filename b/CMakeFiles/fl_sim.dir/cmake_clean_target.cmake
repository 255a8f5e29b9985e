file(REMOVE_RECURSE
  "libfl_sim.a"
)
