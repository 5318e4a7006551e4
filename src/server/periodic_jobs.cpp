/*
 * Drives PeriodicJobs' one worker thread: Start makes every job due at once and launches Run,
 * which runs the jobs that are due with mu_ released, then sleeps on cv_ until the earliest due
 * time or until Stop sets stop_ and notifies.
 */
#include "server/periodic_jobs.h"

#include <algorithm>
#include <utility>

namespace vorn {

PeriodicJobs::~PeriodicJobs() { Stop(); }

void PeriodicJobs::Add(std::chrono::milliseconds every, std::function<void()> job) {
  jobs_.push_back(Job{every, std::move(job), {}});
}

void PeriodicJobs::Start() {
  if (thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = false;
  }
  const Clock::time_point now = Clock::now();
  for (Job& job : jobs_) job.due = now;
  thread_ = std::thread([this] { Run(); });
}

void PeriodicJobs::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void PeriodicJobs::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop_) {
    // Jobs run without the lock, so Stop can set stop_ while a job runs.
    lock.unlock();
    for (Job& job : jobs_) {
      if (Clock::now() < job.due) continue;
      job.run();
      // The next turn counts from the end of this run, so a slow job moves its own turn later
      // rather than piling up runs.
      job.due = Clock::now() + job.every;
    }
    Clock::time_point next = Clock::time_point::max();
    for (const Job& job : jobs_) next = std::min(next, job.due);
    lock.lock();
    // No jobs means no due time: sleep until Stop.
    if (next == Clock::time_point::max()) {
      cv_.wait(lock, [this] { return stop_; });
    } else {
      cv_.wait_until(lock, next, [this] { return stop_; });
    }
  }
}

}  // namespace vorn
