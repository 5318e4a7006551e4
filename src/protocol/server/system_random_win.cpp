#include <windows.h>
#include <bcrypt.h>

#include "protocol/server/session_id.h"

namespace vorn {

bool SystemRandomBytes(std::span<std::uint8_t, 16> out) {
  // The system's preferred generator, the one the GUID source draws from.
  const NTSTATUS status = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  return status >= 0;
}

}  // namespace vorn
