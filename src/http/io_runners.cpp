#include "http/io_runners.h"

#include <algorithm>
#include <utility>

namespace vorn::http {

namespace asio = boost::asio;

namespace {

// A spare thread in a loop checks this often whether it is still needed
// while the loop has nothing for it.
constexpr std::chrono::milliseconds kLentIdleCheck{200};
// The watcher goes to sleep after this many checks in a row found no thread
// inside a MayBlock scope; the next scope to open wakes it.
constexpr int kIdleChecksBeforeSleep = 100;

thread_local void* t_runner = nullptr;     // IoRunners::Runner of this thread
thread_local IoRunners* t_owner = nullptr;
thread_local int t_depth = 0;              // nesting of MayBlock scopes
thread_local std::int64_t t_last_look = 0;  // this thread's last LookFromLoop

std::int64_t NowNs() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  return ns > 0 ? static_cast<std::int64_t>(ns) : 1;  // 0 means "outside"
}

}  // namespace

IoRunners::Options IoRunners::Checked(Options options) {
  // The watcher looks this often; much less would keep it spinning.
  options.stall_limit = std::max(options.stall_limit, std::chrono::microseconds(100));
  options.busy_limit = std::max(options.busy_limit,
                                std::chrono::ceil<std::chrono::milliseconds>(options.stall_limit));
  if (options.max_busy_lent == 0) options.max_busy_lent = std::max(1u, std::thread::hardware_concurrency());
  return options;
}

IoRunners::MayBlock::MayBlock() : outer_(false) {
  if (t_runner == nullptr) return;
  if (t_depth++ > 0) return;
  outer_ = true;
  auto* runner = static_cast<Runner*>(t_runner);
  // Paired with the watcher's store to watcher_asleep_ and its load of
  // `since` (both sequentially consistent): either it sees this scope, or
  // this scope sees it asleep and wakes it.
  const std::int64_t now = NowNs();
  runner->since.store(now);
  if (t_owner->watcher_asleep_.load()) {
    t_owner->WakeWatcher();
  } else if (now - t_last_look >= t_owner->stall_ns_) {
    t_owner->LookFromLoop(now);
  }
}

IoRunners::MayBlock::~MayBlock() {
  if (t_runner == nullptr) return;
  --t_depth;
  if (outer_) static_cast<Runner*>(t_runner)->since.store(0, std::memory_order_release);
}

IoRunners::Blocked::Blocked() {
  if (t_runner == nullptr) return;
  active_ = true;
  ++t_depth;  // a MayBlock scope inside must not end this one's mark
  auto* runner = static_cast<Runner*>(t_runner);
  saved_since_ = runner->since.load();
  saved_blocked_ = runner->blocked.exchange(true);
  const std::int64_t limit =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t_owner->options_.stall_limit).count();
  // Held since one stall limit ago: the watcher treats the thread as
  // stalled from now on, and the thread lends its loop another at once.
  runner->since.store(std::max<std::int64_t>(1, NowNs() - limit));
  if (t_owner->watcher_asleep_.load()) t_owner->WakeWatcher();
  std::lock_guard<std::mutex> lock(t_owner->mu_);
  if (!t_owner->stopping_ && !t_owner->HasFreeRunner(runner->loop, runner)) {
    t_owner->LendTo(runner->loop);
  }
}

IoRunners::Blocked::~Blocked() {
  if (!active_) return;
  --t_depth;
  auto* runner = static_cast<Runner*>(t_runner);
  runner->blocked.store(saved_blocked_, std::memory_order_release);
  runner->since.store(saved_since_, std::memory_order_release);
}

IoRunners::IoRunners(std::vector<asio::io_context*> loops, Options options)
    : loops_(std::move(loops)),
      options_(Checked(options)),
      stall_ns_(std::chrono::duration_cast<std::chrono::nanoseconds>(options_.stall_limit).count()),
      by_loop_(loops_.size()) {}

IoRunners::~IoRunners() { Stop(); }

void IoRunners::Start() {
  std::lock_guard<std::mutex> lock(mu_);
  if (started_) return;
  started_ = true;
  for (std::size_t i = 0; i < loops_.size(); ++i) {
    Runner& runner = runners_.emplace_back();
    runner.loop = i;
    runner.own = true;
    runner.assigned = true;
    by_loop_[i].push_back(&runner);
    runner.thread = std::thread([this, &runner] { RunOwn(runner); });
  }
  watcher_ = std::thread([this] { Watch(); });
}

void IoRunners::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!started_ || stopping_) return;
    stopping_ = true;
    for (Runner* spare : spares_) spare->cv.notify_one();
    WakeWatcher();
  }
  if (watcher_.joinable()) watcher_.join();
  // Lent threads leave their loop once it is stopped and then see stopping_.
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (Runner& runner : runners_) {
      runner.cv.notify_one();
      if (runner.thread.joinable()) threads.push_back(std::move(runner.thread));
    }
  }
  for (std::thread& t : threads) t.join();
  std::lock_guard<std::mutex> lock(mu_);
  runners_.clear();
  spares_.clear();
  for (auto& loop : by_loop_) loop.clear();
}

bool IoRunners::OnRunnerThread() const { return t_owner == this; }

std::size_t IoRunners::ThreadCount() {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<std::size_t>(
      std::count_if(runners_.begin(), runners_.end(), [](const Runner& r) { return !r.finished; }));
}

void IoRunners::Enter(Runner& runner) {
  t_runner = &runner;
  t_owner = this;
  auto probe = std::make_unique<ThreadProbe>();
  std::lock_guard<std::mutex> lock(mu_);
  runner.probe = std::move(probe);
}

void IoRunners::RunOwn(Runner& runner) {
  Enter(runner);
  asio::io_context& loop = *loops_[runner.loop];
  for (;;) {
    try {
      loop.run();
      return;
    } catch (...) {
      // A handler that throws (out of memory) must not end the loop.
    }
  }
}

void IoRunners::RunLent(Runner& runner) {
  Enter(runner);
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    if (!runner.assigned &&
        !runner.cv.wait_for(lock, options_.spare_life, [&] { return runner.assigned || stopping_; })) {
      break;  // stood spare too long
    }
    if (stopping_) break;
    const std::size_t index = runner.loop;
    asio::io_context& loop = *loops_[index];
    lock.unlock();
    for (;;) {
      try {
        loop.run_one_for(kLentIdleCheck);
      } catch (...) {
      }
      if (loop.stopped()) break;
      std::lock_guard<std::mutex> check(mu_);
      if (stopping_ || HasFreeRunner(index, &runner)) break;
    }
    lock.lock();
    Leave(runner);
    if (stopping_) break;
    spares_.push_back(&runner);
  }
  std::erase(spares_, &runner);
  --lent_now_;
  runner.finished = true;
  any_finished_.store(true, std::memory_order_relaxed);
}

void IoRunners::Leave(Runner& runner) {
  std::erase(by_loop_[runner.loop], &runner);
  runner.assigned = false;
  if (runner.for_busy) --busy_lent_now_;
  runner.for_busy = false;
}

bool IoRunners::HasFreeRunner(std::size_t loop, const Runner* self) const {
  for (const Runner* r : by_loop_[loop]) {
    if (r != self && r->since.load(std::memory_order_acquire) == 0) return true;
  }
  return false;
}

bool IoRunners::AnyInMayBlock() const {
  for (const Runner& r : runners_) {
    if (r.since.load() != 0) return true;
  }
  return false;
}

bool IoRunners::Waiting(Runner& runner) {
  if (runner.blocked.load(std::memory_order_acquire)) return true;
  // A thread not yet able to say is taken as waiting, as everywhere the
  // platform cannot tell: lending then errs towards answering.
  if (!runner.probe) return true;
  return runner.probe->Look() != ThreadProbe::State::kBusy;
}

void IoRunners::LendWhereStalled(std::int64_t now) {
  const std::int64_t limit = std::chrono::duration_cast<std::chrono::nanoseconds>(options_.stall_limit).count();
  const std::int64_t busy_limit =
      std::chrono::duration_cast<std::chrono::nanoseconds>(options_.busy_limit).count();
  for (std::size_t i = 0; i < loops_.size(); ++i) {
    bool free = false;
    for (const Runner* r : by_loop_[i]) {
      const std::int64_t since = r->since.load(std::memory_order_acquire);
      if (since == 0 || now - since < limit) {
        free = true;
        break;
      }
    }
    if (free) continue;
    // Every thread is held. Only waiting ones are worth another thread at
    // once; working ones free the loop soon, or hold it past the busy limit.
    bool busy = false;
    bool busy_past_limit = true;
    for (Runner* r : by_loop_[i]) {
      if (Waiting(*r)) continue;
      busy = true;
      const std::int64_t since = r->since.load(std::memory_order_acquire);
      if (since == 0 || now - since < busy_limit) busy_past_limit = false;
    }
    if (!busy) {
      LendTo(i);
    } else if (busy_past_limit) {
      LendTo(i, /*for_busy=*/true);
    }
  }
}

void IoRunners::LendTo(std::size_t loop, bool for_busy) {
  if (for_busy && busy_lent_now_ >= options_.max_busy_lent) return;
  Runner* lent = nullptr;
  if (!spares_.empty()) {
    lent = spares_.back();  // the warmest spare
    spares_.pop_back();
  } else if (lent_now_ < options_.max_lent) {
    lent = &runners_.emplace_back();
    ++lent_now_;
  } else {
    return;  // every thread we may have is held; the loop waits
  }
  lent->loop = loop;
  lent->assigned = true;
  lent->for_busy = for_busy;
  if (for_busy) ++busy_lent_now_;
  by_loop_[loop].push_back(lent);
  lent_total_.fetch_add(1, std::memory_order_relaxed);
  if (options_.lent) options_.lent(loop);
  if (lent->thread.joinable()) {
    lent->cv.notify_one();
  } else {
    lent->thread = std::thread([this, lent] { RunLent(*lent); });
  }
}

void IoRunners::WakeWatcher() { alarm_->SetAt(0); }

void IoRunners::LookFromLoop(std::int64_t now) {
  t_last_look = now;
  std::unique_lock<std::mutex> lock(mu_, std::try_to_lock);
  if (!lock.owns_lock() || stopping_) return;  // somebody is looking already
  LendWhereStalled(now);
  last_look_.store(now, std::memory_order_relaxed);
  // Under the lock, so that it cannot undo the ring of Stop().
  alarm_->SetAt(now + 2 * stall_ns_);
  lock.unlock();
  // The watcher may not wake for a long while: the threads that ended are
  // joined here.
  if (any_finished_.exchange(false, std::memory_order_relaxed)) JoinFinished();
}

void IoRunners::JoinFinished() {
  any_finished_.store(false, std::memory_order_relaxed);
  std::vector<std::thread> done;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = runners_.begin(); it != runners_.end();) {
      if (it->finished) {
        done.push_back(std::move(it->thread));
        it = runners_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (std::thread& t : done) t.join();
}

void IoRunners::Watch() {
  int idle_checks = 0;
  for (;;) {
    alarm_->Wait();
    watcher_asleep_.store(false);
    bool busy;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) return;
      const std::int64_t now = NowNs();
      const std::int64_t looked = last_look_.load(std::memory_order_relaxed);
      if (now - looked < stall_ns_) {
        // The loops look for themselves; the watcher is wanted only once
        // they stop.
        busy = true;
        alarm_->SetAt(looked + 2 * stall_ns_);
      } else {
        watcher_looks_.fetch_add(1, std::memory_order_relaxed);
        LendWhereStalled(now);
        busy = AnyInMayBlock();
        idle_checks = busy ? 0 : idle_checks + 1;
        if (idle_checks < kIdleChecksBeforeSleep) alarm_->SetAt(now + stall_ns_);
      }
    }
    JoinFinished();
    if (busy || idle_checks < kIdleChecksBeforeSleep) continue;
    idle_checks = 0;
    // Asleep until a MayBlock or Blocked scope opens and rings; the ring of
    // one that opened meanwhile is kept, and so is Stop()'s.
    alarm_->Cancel();
    watcher_asleep_.store(true);
    {
      std::lock_guard<std::mutex> lock(mu_);
      busy = AnyInMayBlock() || stopping_;
    }
    if (busy) alarm_->SetAt(0);
  }
}

}  // namespace vorn::http
