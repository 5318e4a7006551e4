#ifndef VORN_SERVER_HEAP_RELEASE_H_
#define VORN_SERVER_HEAP_RELEASE_H_

#include <cstddef>

namespace vorn::heap_release {

// The C library's heap as the operating system sees it. One implementation
// per platform (heap_release_posix.cpp, heap_release_win.cpp). Thread-safe.

// Bytes the heap holds free (taken from the system, not in use); 0 where the
// platform's heap gives its free memory back by itself.
[[nodiscard]] std::size_t FreeBytes();

// Gives the heap's free pages back to the system, also those between blocks
// in use. Costs a walk over the heap's free lists.
void ReleaseFree();

}  // namespace vorn::heap_release

#endif  // VORN_SERVER_HEAP_RELEASE_H_
