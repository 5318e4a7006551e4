/*
 * Fills the 16 bytes from getrandom, looping over short reads and retrying after a signal
 * interrupts; any other error gives false.
 */
#include <sys/random.h>

#include <cerrno>

#include "protocol/server/session_id.h"

namespace vorn {

bool SystemRandomBytes(std::span<std::uint8_t, 16> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace vorn
