#ifndef VORN_PROTOCOL_VALUE_OBJECT_POOL_H_
#define VORN_PROTOCOL_VALUE_OBJECT_POOL_H_

// Memory for value objects. Reading a large dataset or call from code makes
// one object per cell, by the hundred thousand, and destroys them all
// together later; the general heap spends more on that than the reading
// itself. So small objects are carved, in the order they are made, from
// 32 KiB blocks that each thread takes in turn, and a block goes back to the
// heap when the last object carved from it is destroyed. Objects made
// together share blocks and free them together; a long-lived object keeps at
// most its own block alive. Sanitizer builds use the plain heap, so that
// every object stays checked on its own.
//
// Thread-safe: each thread carves from its own block, and an object may be
// destroyed on any thread.

#include <cstddef>

namespace vorn::object_pool {

// Objects larger than this come from the heap directly.
inline constexpr std::size_t kMaxPooledBytes = 256;

// Memory for one object of `size` bytes, aligned like operator new's.
// Throws std::bad_alloc.
[[nodiscard]] void* Allocate(std::size_t size);

// Gives back memory from Allocate; `size` is the size it was asked for.
void Free(void* memory, std::size_t size) noexcept;

// Blocks taken from the heap and not yet given back, over all threads (0
// in sanitizer builds). For tests and diagnostics.
[[nodiscard]] std::size_t BlocksInUse();

}  // namespace vorn::object_pool

#endif  // VORN_PROTOCOL_VALUE_OBJECT_POOL_H_
