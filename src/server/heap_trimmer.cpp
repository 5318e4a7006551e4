/*
 * Gives the heap's free memory back to the system once enough of it lies free. The size check and
 * the release can each be replaced through Options; otherwise the platform's heap_release
 * functions are used.
 */
#include "server/heap_trimmer.h"

#include <utility>

#include "server/heap_release.h"

namespace vorn {

namespace {

HeapTrimmer::Options WithDefaults(HeapTrimmer::Options options) {
  // An empty function is replaced, so Look can always call both.
  if (!options.free_bytes) options.free_bytes = heap_release::FreeBytes;
  if (!options.release) options.release = heap_release::ReleaseFree;
  return options;
}

}  // namespace

HeapTrimmer::HeapTrimmer(Options options) : options_(WithDefaults(std::move(options))) {}

void HeapTrimmer::Look() const {
  // Calls release only when the free bytes reach the threshold, so most calls cost just the size
  // query.
  if (options_.free_bytes() >= options_.min_free_bytes) options_.release();
}

}  // namespace vorn
