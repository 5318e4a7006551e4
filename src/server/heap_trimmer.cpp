#include "server/heap_trimmer.h"

#include <utility>

#include "server/heap_release.h"

namespace vorn {

namespace {

HeapTrimmer::Options WithDefaults(HeapTrimmer::Options options) {
  if (!options.free_bytes) options.free_bytes = heap_release::FreeBytes;
  if (!options.release) options.release = heap_release::ReleaseFree;
  return options;
}

}  // namespace

HeapTrimmer::HeapTrimmer(Options options) : options_(WithDefaults(std::move(options))) {}

HeapTrimmer::~HeapTrimmer() { Stop(); }

void HeapTrimmer::Start() {
  if (thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = false;
  }
  thread_ = std::thread([this] { Run(); });
}

void HeapTrimmer::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void HeapTrimmer::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!cv_.wait_for(lock, options_.every, [this] { return stop_; })) {
    lock.unlock();
    if (options_.free_bytes() >= options_.min_free_bytes) options_.release();
    lock.lock();
  }
}

}  // namespace vorn
