#ifndef VORN_SERVER_PERIODIC_JOBS_H_
#define VORN_SERVER_PERIODIC_JOBS_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vorn {

// One thread for the data module's jobs that come round every few seconds
// (the database probe, the heap trim), each at its own interval: a thread
// each would cost more than the jobs. A job that runs long only delays the
// next ones; none of them is urgent. Add before Start; Start and Stop come
// from one thread, and may alternate.
class PeriodicJobs {
 public:
  PeriodicJobs() = default;
  ~PeriodicJobs();  // Stop()
  PeriodicJobs(const PeriodicJobs&) = delete;
  PeriodicJobs& operator=(const PeriodicJobs&) = delete;

  // `job` runs at Start and then every `every` until Stop; it must not
  // throw.
  void Add(std::chrono::milliseconds every, std::function<void()> job);
  // Starts the thread; does nothing when it runs.
  void Start();
  // Ends the thread without waiting for the next job's turn, after the job
  // running now, if any.
  void Stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Job {
    std::chrono::milliseconds every;
    std::function<void()> run;
    Clock::time_point due;
  };

  void Run();

  std::vector<Job> jobs_;  // Changed only while the thread is stopped
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;  // Guarded by mu_
  std::thread thread_;
};

}  // namespace vorn

#endif  // VORN_SERVER_PERIODIC_JOBS_H_
