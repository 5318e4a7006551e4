#include "server/heap_release.h"

namespace vorn::heap_release {

// The Windows heap decommits large free blocks itself (its decommit
// threshold), so there is nothing to give back by hand.
std::size_t FreeBytes() { return 0; }

void ReleaseFree() {}

}  // namespace vorn::heap_release
