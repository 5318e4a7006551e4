#ifndef VORN_DB_DB_ERROR_H_
#define VORN_DB_DB_ERROR_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "protocol/text/rpc_errors.h"

namespace vorn::db {

// A failure reported by Firebird or by the access layer itself. The message
// is Firebird's own text (every line of the status vector, joined with
// CR LF); `codes()` holds the ISC error codes of the status vector in order,
// so that callers can tell a lost connection from a rejected statement.
class EDbError : public RpcError {
 public:
  explicit EDbError(std::string_view utf8_message, std::vector<std::intptr_t> codes = {});

  [[nodiscard]] const char* ClassName() const noexcept override { return "EDbError"; }
  [[nodiscard]] const std::vector<std::intptr_t>& codes() const noexcept { return codes_; }
  // True when a code says the attachment is gone (network failure, lost
  // connection, database or attachment shut down).
  [[nodiscard]] bool IsConnectionLost() const noexcept;
  // True when the statement tried to write in a read-only transaction.
  [[nodiscard]] bool IsReadOnlyRefusal() const noexcept;

 private:
  std::vector<std::intptr_t> codes_;
};

// Whether one ISC error code means the attachment can no longer be used.
[[nodiscard]] bool IsConnectionLostCode(std::intptr_t code) noexcept;

}  // namespace vorn::db

#endif  // VORN_DB_DB_ERROR_H_
