#include "db/row_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "protocol/deflate/helper_threads.h"
#include "protocol/value/kept_buffers.h"

namespace vorn::db {
namespace {

// About 128 KiB of messages a batch: few hand-overs, yet the helper starts
// early and the last batch, converted after the fetch, is short.
constexpr std::size_t kBatchBytes = 128 * 1024;
// Batches handed over and not yet converted, at most.
constexpr std::size_t kMaxWaiting = 8;

struct Batch {
  std::vector<unsigned char> bytes;
  std::size_t rows = 0;
};

// Batch buffers of finished pipelines, kept for the next.
KeptBuffers<std::vector<unsigned char>>& KeptBatches() {
  static auto* kept = new KeptBuffers<std::vector<unsigned char>>(kMaxWaiting + 2);  // never destroyed
  return *kept;
}

void GiveBatch(std::vector<unsigned char>&& bytes) {
  if (!bytes.empty() && bytes.size() <= 2 * kBatchBytes) KeptBatches().Give(std::move(bytes));
}

}  // namespace

struct RowPipeline::Shared {
  Shared(std::size_t length, Convert fn)
      : message_length(length),
        batch_rows(std::max<std::size_t>(16, kBatchBytes / std::max<std::size_t>(length, 1))),
        convert(std::move(fn)) {}

  // Converts waiting batches in order until none is left, unless another
  // thread already does. `queued`: run as the task posted for a helper.
  void Drain(bool queued) {
    std::unique_lock<std::mutex> lock(mu);
    if (queued) task_queued = false;
    if (converting) return;
    converting = true;
    while (!waiting.empty() && error == nullptr) {
      Batch batch = std::move(waiting.front());
      waiting.pop_front();
      lock.unlock();
      std::exception_ptr failed;
      try {
        for (std::size_t r = 0; r < batch.rows; ++r) convert(batch.bytes.data() + r * message_length);
      } catch (...) {
        failed = std::current_exception();
      }
      lock.lock();
      if (failed != nullptr) {
        error = failed;
        waiting.clear();
      }
      batch.rows = 0;
      spare.push_back(std::move(batch));
      cv.notify_all();
    }
    converting = false;
    cv.notify_all();
  }

  const std::size_t message_length;
  const std::size_t batch_rows;
  const Convert convert;

  std::mutex mu;
  std::condition_variable cv;
  std::deque<Batch> waiting;      // Guarded by mu
  std::vector<Batch> spare;       // Guarded by mu
  bool converting = false;        // Guarded by mu
  bool task_queued = false;       // Guarded by mu; a Drain task waits for a helper
  std::exception_ptr error;       // Guarded by mu
  Batch filling;                  // the caller's only
};

RowPipeline::RowPipeline(std::size_t message_length, Convert convert)
    : shared_(std::make_shared<Shared>(message_length, std::move(convert))) {}

RowPipeline::~RowPipeline() {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mu);
  s.waiting.clear();
  s.cv.wait(lock, [&] { return !s.converting; });
  for (Batch& b : s.spare) GiveBatch(std::move(b.bytes));
  s.spare.clear();
  GiveBatch(std::move(s.filling.bytes));
}

unsigned char* RowPipeline::NextSlot() {
  Batch& b = shared_->filling;
  const std::size_t need = shared_->batch_rows * shared_->message_length;
  if (b.bytes.size() < need) {
    b.bytes = KeptBatches().Take();
    if (b.bytes.size() < need) b.bytes.resize(need);
  }
  return b.bytes.data() + b.rows * shared_->message_length;
}

void RowPipeline::Filled() {
  if (++shared_->filling.rows == shared_->batch_rows) HandOver();
}

void RowPipeline::HandOver() {
  Shared& s = *shared_;
  {
    std::unique_lock<std::mutex> lock(s.mu);
    if (s.error != nullptr) std::rethrow_exception(s.error);
    if (s.waiting.size() >= kMaxWaiting) {
      if (s.converting) {
        s.cv.wait(lock, [&] { return s.waiting.size() < kMaxWaiting || s.error != nullptr; });
        if (s.error != nullptr) std::rethrow_exception(s.error);
      } else {
        // Nobody has claimed them: the caller catches up itself.
        lock.unlock();
        s.Drain(false);
        lock.lock();
        if (s.error != nullptr) std::rethrow_exception(s.error);
      }
    }
    s.waiting.push_back(std::move(s.filling));
    if (!s.spare.empty()) {
      s.filling = std::move(s.spare.back());
      s.spare.pop_back();
    } else {
      s.filling = Batch();
    }
    // A helper on the batches before, or about to be, takes this one too:
    // waking one per batch would cost more than converting it.
    if (s.converting || s.task_queued) return;
    s.task_queued = true;
  }
  std::shared_ptr<Shared> shared = shared_;
  if (!HelperThreads::Post([shared] { shared->Drain(true); }, 1)) {
    {
      std::lock_guard<std::mutex> lock(s.mu);
      s.task_queued = false;
    }
    s.Drain(false);
  }
}

void RowPipeline::Finish() {
  Shared& s = *shared_;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.error == nullptr && s.filling.rows > 0) {
      s.waiting.push_back(std::move(s.filling));
      s.filling = Batch();
    }
  }
  s.Drain(false);
  std::unique_lock<std::mutex> lock(s.mu);
  // A helper that was on a batch goes on to the ones after it; a failure
  // leaves the rest unconverted.
  s.cv.wait(lock, [&] { return !s.converting && (s.waiting.empty() || s.error != nullptr); });
  if (s.error != nullptr) std::rethrow_exception(s.error);
}

}  // namespace vorn::db
