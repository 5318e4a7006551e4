#ifndef VORN_HTTP_THREAD_PROBE_H_
#define VORN_HTTP_THREAD_PROBE_H_

#include <cstdint>

namespace vorn::http {

// Tells another thread whether a thread of this process is on a processor
// (or ready for one) or waiting (a socket, a lock, a disk). Made on the thread
// it watches; Look() is then called by one other thread at a time. One
// implementation per platform (thread_probe_posix.cpp, thread_probe_win.cpp).
class ThreadProbe {
 public:
  enum class State { kBusy, kWaiting, kUnknown };

  // Watches the calling thread.
  ThreadProbe();
  ~ThreadProbe();
  ThreadProbe(const ThreadProbe&) = delete;
  ThreadProbe& operator=(const ThreadProbe&) = delete;

  // What the thread is doing now. A thread that is merely preempted counts as
  // busy where the platform can tell (Linux); kUnknown when it cannot be
  // looked at.
  [[nodiscard]] State Look();

 private:
  std::intptr_t id_;           // the kernel's thread id, or a thread handle
  std::uint64_t last_work_ = 0;  // where the platform measures progress between looks
};

}  // namespace vorn::http

#endif  // VORN_HTTP_THREAD_PROBE_H_
