file(REMOVE_RECURSE
  "libfl_port.a"
)
