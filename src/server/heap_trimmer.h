#ifndef VORN_SERVER_HEAP_TRIMMER_H_
#define VORN_SERVER_HEAP_TRIMMER_H_

#include <chrono>
#include <cstddef>
#include <functional>

namespace vorn {

// Gives the heap's free memory back to the system when asked to look, every
// `every` (on the data module's periodic jobs). Sessions live a minute after
// their last request while the requests around them come and go in
// microseconds, so their memory sits scattered among freed memory that the
// C library keeps for itself: without this a server that makes many
// sessions grows by that free memory for as long as it runs. Thread-safe as
// its Options' functions are.
class HeapTrimmer {
 public:
  struct Options {
    // How often the heap is looked at.
    std::chrono::milliseconds every{std::chrono::seconds(30)};
    // Free memory worth the walk over the heap's free lists.
    std::size_t min_free_bytes = std::size_t{8} << 20;
    // The heap (heap_release.h) unless set, for tests.
    std::function<std::size_t()> free_bytes;
    std::function<void()> release;
  };

  HeapTrimmer() : HeapTrimmer(Options{}) {}
  explicit HeapTrimmer(Options options);

  // How often Look is meant to be called.
  [[nodiscard]] std::chrono::milliseconds every() const { return options_.every; }
  // Gives the free memory back when there is enough of it to be worth it.
  void Look() const;

 private:
  const Options options_;
};

}  // namespace vorn

#endif  // VORN_SERVER_HEAP_TRIMMER_H_
