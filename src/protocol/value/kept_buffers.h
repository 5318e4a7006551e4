#ifndef VORN_PROTOCOL_VALUE_KEPT_BUFFERS_H_
#define VORN_PROTOCOL_VALUE_KEPT_BUFFERS_H_

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace vorn {

// Large buffers of finished results kept for the next ones. A fresh
// buffer's pages are mapped in as it is first written, which costs about as
// much as writing it; a kept one is written without that. Up to `keep`
// buffers are kept, the rest freed. Thread-safe.
template <class Buffer>
class KeptBuffers {
 public:
  explicit KeptBuffers(std::size_t keep) : keep_(keep) {}
  KeptBuffers(const KeptBuffers&) = delete;
  KeptBuffers& operator=(const KeptBuffers&) = delete;

  // A kept buffer, or an empty one when none is kept.
  [[nodiscard]] Buffer Take() {
    std::lock_guard<std::mutex> lock(mu_);
    if (kept_.empty()) return Buffer();
    Buffer buffer = std::move(kept_.back());
    kept_.pop_back();
    return buffer;
  }

  // Keeps `buffer` if there is room; the caller decides which are worth it.
  void Give(Buffer&& buffer) {
    std::lock_guard<std::mutex> lock(mu_);
    if (kept_.size() < keep_) kept_.push_back(std::move(buffer));
  }

 private:
  const std::size_t keep_;
  std::mutex mu_;
  std::vector<Buffer> kept_;  // Guarded by mu_
};

}  // namespace vorn

#endif  // VORN_PROTOCOL_VALUE_KEPT_BUFFERS_H_
