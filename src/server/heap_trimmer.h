#ifndef VORN_SERVER_HEAP_TRIMMER_H_
#define VORN_SERVER_HEAP_TRIMMER_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace vorn {

// A thread that gives the heap's free memory back to the system now and then.
// Sessions live a minute after their last request while the requests around
// them come and go in microseconds, so their memory sits scattered among
// freed memory that the C library keeps for itself: without this a server
// that makes many sessions grows by that free memory for as long as it runs.
// Thread-safe.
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
  ~HeapTrimmer();  // Stop()
  HeapTrimmer(const HeapTrimmer&) = delete;
  HeapTrimmer& operator=(const HeapTrimmer&) = delete;

  // Starts the thread; does nothing when it runs.
  void Start();
  // Ends the thread and waits for it.
  void Stop();

 private:
  void Run();

  const Options options_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;  // Guarded by mu_
  std::thread thread_;  // Start/Stop come from one thread
};

}  // namespace vorn

#endif  // VORN_SERVER_HEAP_TRIMMER_H_
