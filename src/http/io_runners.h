#ifndef VORN_HTTP_IO_RUNNERS_H_
#define VORN_HTTP_IO_RUNNERS_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "http/thread_probe.h"
#include "http/watch_alarm.h"

namespace vorn::http {

// The threads that run the listener's event loops. Each loop has one thread
// of its own, and a request is handled on the thread that read it, so a
// request costs no hand-over between threads. A handler may block (a module
// waiting on the database): when every thread of a loop has been inside such
// a call (MayBlock) for longer than the stall limit and is waiting, a watcher
// thread lends the loop one more thread, so the loop's other connections wait
// no longer than that. A thread that is working (or only preempted under
// load) is not waiting: more threads would only share the same processors,
// so a loop held by working threads is lent one only after the busy limit,
// and no more than max_busy_lent of those at once. Lent threads go back to a
// spare list once the loop has a free thread again and end after standing
// spare for a while.
// A loop thread that enters a MayBlock scope looks for stalled loops itself
// at most once a stall limit, and puts the watcher's next look off: under
// load the loops watch each other and the watcher sleeps, which saves a
// wake and two context switches each stall limit. It wakes when no thread
// has looked for two stall limits (every thread held, or idle), and from
// then on looks every stall limit, so a stall is still found within two.
// Thread-safe.
class IoRunners {
 public:
  struct Options {
    // How long every thread of a loop may be held before another is lent;
    // at least 100 us.
    std::chrono::microseconds stall_limit{1000};
    // How long a loop whose held threads are working, not waiting, goes
    // without another; at least the stall limit.
    std::chrono::milliseconds busy_limit{100};
    // Most threads lent at once, over all loops.
    unsigned max_lent = 256;
    // Most of those lent to loops held by working threads; 0 means the
    // number of processors.
    unsigned max_busy_lent = 0;
    // A spare thread ends after standing idle this long.
    std::chrono::milliseconds spare_life{30000};
    // Told of each thread lent, with its loop's index, so that the loop can
    // hand it what the held thread had taken on. Called under the runners'
    // lock: it must only post to the loop.
    std::function<void(std::size_t loop)> lent;
  };

  // Marks the calling thread as inside a call that may block, for the
  // scope's length. Nests; free on threads that run no loop.
  class MayBlock {
   public:
    MayBlock();
    ~MayBlock();
    MayBlock(const MayBlock&) = delete;
    MayBlock& operator=(const MayBlock&) = delete;

   private:
    bool outer_;
  };

  // Marks the calling thread as blocked for the scope's length, for a wait
  // that is sure to be long (a disk write, another call's database work): its
  // loop is lent another thread at once rather than after the stall limit,
  // so the loop goes on reading requests meanwhile. Nests with MayBlock; free
  // on threads that run no loop.
  class Blocked {
   public:
    Blocked();
    ~Blocked();
    Blocked(const Blocked&) = delete;
    Blocked& operator=(const Blocked&) = delete;

   private:
    bool active_ = false;
    std::int64_t saved_since_ = 0;
    bool saved_blocked_ = false;
  };

  // `loops` outlive this object; they are run with a work guard by their
  // owner, and stopped by it before Stop().
  IoRunners(std::vector<boost::asio::io_context*> loops, Options options);
  ~IoRunners();  // Stop()
  IoRunners(const IoRunners&) = delete;
  IoRunners& operator=(const IoRunners&) = delete;

  // Starts each loop's own thread and the watcher; does nothing once started.
  void Start();
  // Ends the watcher and the spare threads and joins every thread. The
  // loops must have been stopped first. Not from a runner thread.
  void Stop();
  // True on a thread that runs (or stands spare for) one of these loops.
  [[nodiscard]] bool OnRunnerThread() const;
  // Threads lent so far (for tests and figures).
  [[nodiscard]] std::uint64_t LentCount() const { return lent_total_.load(std::memory_order_relaxed); }
  // Threads alive now, own and lent.
  [[nodiscard]] std::size_t ThreadCount();
  // Times the watcher has woken to look (for tests).
  [[nodiscard]] std::uint64_t WatcherLooks() const { return watcher_looks_.load(std::memory_order_relaxed); }

 private:
  struct Runner {
    // Steady-clock nanoseconds at which the thread entered a MayBlock
    // scope; 0 outside one.
    std::atomic<std::int64_t> since{0};
    // Inside a Blocked scope: waiting, without asking the probe.
    std::atomic<bool> blocked{false};
    std::size_t loop = 0;        // Guarded by mu_ for lent threads
    bool own = false;            // the loop's own thread, never lent
    bool assigned = false;       // Guarded by mu_; a spare has been given a loop
    bool for_busy = false;       // Guarded by mu_; lent to a loop held by working threads
    std::unique_ptr<ThreadProbe> probe;  // Guarded by mu_; made by the thread itself
    bool finished = false;       // Guarded by mu_; the thread has ended its work
    std::condition_variable cv;  // a spare waits here
    std::thread thread;
  };

  static Options Checked(Options options);
  void Enter(Runner& runner);  // the thread's first step
  void RunOwn(Runner& runner);
  void RunLent(Runner& runner);
  void Watch();
  // A loop thread's own look, from a MayBlock scope it enters at `now`.
  void LookFromLoop(std::int64_t now);
  // Lends threads to loops whose every thread is stalled: held and waiting,
  // or held past the busy limit. Requires mu_.
  void LendWhereStalled(std::int64_t now);
  // Whether a held thread is waiting rather than working. Requires mu_.
  [[nodiscard]] bool Waiting(Runner& runner);
  // Lends loop `loop` a spare or new thread, unless max_lent (or, `for_busy`,
  // max_busy_lent) are out. Requires mu_.
  void LendTo(std::size_t loop, bool for_busy = false);
  // A lent thread leaves its loop. Requires mu_.
  void Leave(Runner& runner);
  // Whether loop `loop` has a thread other than `self` outside MayBlock.
  // Requires mu_.
  [[nodiscard]] bool HasFreeRunner(std::size_t loop, const Runner* self) const;
  [[nodiscard]] bool AnyInMayBlock() const;
  void WakeWatcher();
  void JoinFinished();  // requires mu_ not held

  friend class MayBlock;
  friend class Blocked;

  const std::vector<boost::asio::io_context*> loops_;
  const Options options_;
  const std::int64_t stall_ns_;  // options_.stall_limit
  std::atomic<std::uint64_t> lent_total_{0};
  std::atomic<std::uint64_t> watcher_looks_{0};

  std::mutex mu_;
  std::list<Runner> runners_;                      // Guarded by mu_; every thread, own ones first
  std::vector<std::vector<Runner*>> by_loop_;      // Guarded by mu_; the threads running each loop
  std::vector<Runner*> spares_;                    // Guarded by mu_; the last stood spare last
  unsigned lent_now_ = 0;                          // Guarded by mu_; lent threads alive, spare or not
  unsigned busy_lent_now_ = 0;                     // Guarded by mu_; of those, lent for working threads
  bool started_ = false;                           // Guarded by mu_
  bool stopping_ = false;                          // Guarded by mu_

  // The watcher waits on the alarm; while no thread is inside MayBlock it
  // sleeps until a scope opens and rings it.
  const std::unique_ptr<WatchAlarm> alarm_ = WatchAlarm::Make();
  std::atomic<std::int64_t> last_look_{0};  // when a loop thread last looked
  std::atomic<bool> any_finished_{false};   // a lent thread has ended, not yet joined
  std::atomic<bool> watcher_asleep_{true};  // until the first scope rings it
  std::thread watcher_;
};

}  // namespace vorn::http

#endif  // VORN_HTTP_IO_RUNNERS_H_
