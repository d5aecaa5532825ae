// Pango and the libraries under it are not instrumented. They lock in ways that ThreadSanitizer
// cannot see, and keep type and font tables until the process ends.

extern "C" const char* __tsan_default_options() {
  return "ignore_noninstrumented_modules=1";
}

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
