file(REMOVE_RECURSE
  "libfl_core.a"
)
