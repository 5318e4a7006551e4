#include <windows.h>

#include "http/thread_probe.h"

namespace vorn::http {

ThreadProbe::ThreadProbe() : id_(0) {
  HANDLE self = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                      THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0)) {
    id_ = reinterpret_cast<std::intptr_t>(self);
  }
}

ThreadProbe::~ThreadProbe() {
  if (id_ != 0) CloseHandle(reinterpret_cast<HANDLE>(id_));
}

// Windows gives no cheap look at a thread's scheduler state, so progress
// tells: a thread that spent processor cycles since the last look is busy.
// One that got none is taken as waiting, even if it was only preempted.
ThreadProbe::State ThreadProbe::Look() {
  ULONG64 cycles = 0;
  if (id_ == 0 || !QueryThreadCycleTime(reinterpret_cast<HANDLE>(id_), &cycles)) return State::kUnknown;
  const bool progressed = cycles != last_work_;
  last_work_ = cycles;
  return progressed ? State::kBusy : State::kWaiting;
}

}  // namespace vorn::http
