#include "protocol/value/object_pool.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "protocol/value/lasting_scope.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORN_OBJECT_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define VORN_OBJECT_POOL 0
#endif
#endif
#ifndef VORN_OBJECT_POOL
#define VORN_OBJECT_POOL 1
#endif

namespace vorn::object_pool {

#if VORN_OBJECT_POOL

namespace {

// Blocks are aligned to their size, so an object finds its block's header
// by masking its address. 32 KiB stays below the heap's mmap threshold even
// with the alignment slack.
constexpr std::size_t kBlockBytes = 32 * 1024;
constexpr std::size_t kAlign = alignof(std::max_align_t);

struct BlockHeader {
  // Objects carved and not yet destroyed, plus kCarverBias while a thread
  // still carves from the block.
  std::atomic<std::int64_t> live;
};
constexpr std::size_t kHeaderBytes = (sizeof(BlockHeader) + kAlign - 1) / kAlign * kAlign;

// Far more than the objects a block can hold, so that frees cannot bring the
// count to 0 while the block is still being carved; the carver settles the
// difference in one step when it leaves the block.
constexpr std::int64_t kCarverBias = std::int64_t{1} << 40;

std::atomic<std::size_t> blocks_in_use{0};

BlockHeader* NewBlock(std::int64_t live) {
  void* raw = ::operator new(kBlockBytes, std::align_val_t(kBlockBytes));
  blocks_in_use.fetch_add(1, std::memory_order_relaxed);
  return new (raw) BlockHeader{live};
}

void Release(BlockHeader* block, std::int64_t count) noexcept {
  if (block->live.fetch_sub(count, std::memory_order_acq_rel) == count) {
    block->~BlockHeader();
    ::operator delete(block, kBlockBytes, std::align_val_t(kBlockBytes));
    blocks_in_use.fetch_sub(1, std::memory_order_relaxed);
  }
}

// The block this thread carves from. Trivially destructible, so that the
// fast path reads it without a thread-local initialisation check; the clean
// up at thread exit is registered separately (CarverEnd).
struct Carver {
  BlockHeader* block;
  char* next;
  char* end;
  std::int64_t carved;
};
constinit thread_local Carver carver{nullptr, nullptr, nullptr, 0};
// The block of the objects made inside a LastingScope, swapped with `carver`
// while the outermost scope lives, so the fast path reads one carver only.
constinit thread_local Carver lasting_carver{nullptr, nullptr, nullptr, 0};
constinit thread_local int lasting_depth = 0;
constinit thread_local bool carver_ended = false;

void LeaveBlock(Carver& c) noexcept {
  if (c.block == nullptr) return;
  BlockHeader* block = c.block;
  const std::int64_t settle = kCarverBias - c.carved;
  c = Carver{nullptr, nullptr, nullptr, 0};
  Release(block, settle);
}

struct CarverEnd {
  CarverEnd() = default;
  CarverEnd(const CarverEnd&) = delete;
  CarverEnd& operator=(const CarverEnd&) = delete;
  ~CarverEnd() {
    LeaveBlock(carver);
    LeaveBlock(lasting_carver);
    carver_ended = true;
  }
};

void* Carve(std::size_t size) {
  void* memory = carver.next;
  carver.next += size;
  ++carver.carved;
  return memory;
}

void* AllocateInNewBlock(std::size_t size) {
  if (carver_ended) {
    // This thread is ending (a thread-local destructor makes values): a
    // block of its own, freed with the object.
    return reinterpret_cast<char*>(NewBlock(1)) + kHeaderBytes;
  }
  static thread_local CarverEnd end_at_thread_exit;
  (void)end_at_thread_exit;
  BlockHeader* block = NewBlock(kCarverBias);
  LeaveBlock(carver);
  carver.block = block;
  carver.next = reinterpret_cast<char*>(block) + kHeaderBytes;
  carver.end = reinterpret_cast<char*>(block) + kBlockBytes;
  return Carve(size);
}

}  // namespace

void* Allocate(std::size_t size) {
  if (size > kMaxPooledBytes) return ::operator new(size);
  size = (size + kAlign - 1) / kAlign * kAlign;
  if (static_cast<std::size_t>(carver.end - carver.next) >= size) return Carve(size);
  return AllocateInNewBlock(size);
}

void Free(void* memory, std::size_t size) noexcept {
  if (memory == nullptr) return;
  if (size > kMaxPooledBytes) {
    ::operator delete(memory);
    return;
  }
  const auto address = reinterpret_cast<std::uintptr_t>(memory);
  Release(reinterpret_cast<BlockHeader*>(address & ~(std::uintptr_t{kBlockBytes} - 1)), 1);
}

std::size_t BlocksInUse() { return blocks_in_use.load(std::memory_order_relaxed); }

LastingScope::LastingScope() noexcept {
  if (lasting_depth++ == 0) std::swap(carver, lasting_carver);
}

LastingScope::~LastingScope() {
  if (--lasting_depth == 0) std::swap(carver, lasting_carver);
}

#else  // plain heap

void* Allocate(std::size_t size) { return ::operator new(size); }
void Free(void* memory, std::size_t) noexcept { ::operator delete(memory); }
std::size_t BlocksInUse() { return 0; }
LastingScope::LastingScope() noexcept = default;
LastingScope::~LastingScope() = default;

#endif

}  // namespace vorn::object_pool
