#include <malloc.h>

#include "server/heap_release.h"

namespace vorn::heap_release {

std::size_t FreeBytes() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.fordblks;
}

// glibc returns only the top of each arena by itself; malloc_trim also
// gives back every whole free page inside them.
void ReleaseFree() { ::malloc_trim(0); }

}  // namespace vorn::heap_release
