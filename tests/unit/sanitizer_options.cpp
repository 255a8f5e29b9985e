// Default sanitizer settings for the unit-test binary. The collector scans
// the C stack conservatively, which only works on the real stack, so ASan's
// fake stacks for use-after-return detection stay off.
extern "C" const char *__asan_default_options() { return "detect_stack_use_after_return=0"; }
