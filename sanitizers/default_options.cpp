// Linked into every test program of a sanitizer build: the runtimes read
// these before main, so `ctest` alone runs with the reasoned suppressions of
// this folder, and VORN_SANITIZER_DIR is the folder in the source tree.

extern "C" {

const char* __asan_default_options() {
  // A leak or an error ends the program with a failure; the leak checker
  // runs at exit.
  return "detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0";
}

const char* __lsan_default_options() { return "suppressions=" VORN_SANITIZER_DIR "/lsan.supp"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

const char* __tsan_default_options() {
  // Every report fails the program (exit code 66). The lock-order checker is
  // off by default: inside the Firebird engine, which takes more than the 64
  // locks at once that it can follow, it stops the program with a failed
  // check of its own before any report could be suppressed. The programs
  // that load no Firebird library run with it on (TSAN_OPTIONS in
  // scripts/test-sanitizers.sh), so our own locks are checked for order.
  return "suppressions=" VORN_SANITIZER_DIR "/tsan.supp:detect_deadlocks=0";
}

}  // extern "C"
