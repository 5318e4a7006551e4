#ifndef VORN_FUZZ_FUZZ_FAIL_H_
#define VORN_FUZZ_FUZZ_FAIL_H_

// A failed check prints what differed and aborts, which libFuzzer reports as
// a crash with the input saved.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vorn::fuzz {

[[noreturn]] inline void Fail(const char* what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "%s\n  first:  %.*s\n  second: %.*s\n", what, static_cast<int>(a.size()),
               a.data(), static_cast<int>(b.size()), b.data());
  std::abort();
}

}  // namespace vorn::fuzz

#endif  // VORN_FUZZ_FUZZ_FAIL_H_
