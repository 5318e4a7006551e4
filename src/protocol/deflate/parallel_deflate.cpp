#include "protocol/deflate/parallel_deflate.h"

#include <algorithm>
#include <memory>

#include "protocol/deflate/deflate_piece.h"
#include "protocol/deflate/helper_threads.h"

namespace vorn {

std::size_t DeflatePieceCount(std::size_t size) {
  const std::size_t by_size = std::max<std::size_t>(1, size / kDeflatePieceMin);
  return std::min(HelperThreads::Count() + 1, by_size);
}

std::string ParallelDeflate(std::string_view data, int zlib_level, std::size_t pieces) {
  pieces = std::clamp<std::size_t>(pieces, 1, std::max<std::size_t>(1, data.size()));
  auto job = std::make_shared<PieceDeflateJob>(zlib_level);
  // Nearly equal pieces: the remainder is spread so that none is more than
  // a byte longer than another.
  const std::size_t base = data.size() / pieces;
  const std::size_t extra = data.size() % pieces;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::size_t end = begin + base + (i < extra ? 1 : 0);
    job->Add(data.substr(begin, end - begin), i + 1 == pieces);
    begin = end;
  }
  if (pieces > 1) {
    // A helper that gets to this offer late finds no piece left and only
    // drops its reference.
    try {
      HelperThreads::Post(
          [job] {
            while (job->WorkOne()) {
            }
          },
          pieces - 1);
    } catch (...) {
      // No help to be had (out of memory): the caller does every piece, and
      // any offer that did get queued only shares the work.
    }
  }
  return job->Finish({});
}

}  // namespace vorn
