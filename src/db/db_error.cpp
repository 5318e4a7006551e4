/*
 * Classifies the ISC codes an EDbError carries, so that callers can tell a dead attachment or a
 * read-only refusal from other failures.
 */
#include "db/db_error.h"

#include <ibase.h>

#include <algorithm>
#include <utility>

namespace vorn::db {

EDbError::EDbError(std::string_view utf8_message, std::vector<std::intptr_t> codes)
    : RpcError(utf8_message), codes_(std::move(codes)) {}

bool EDbError::IsConnectionLost() const noexcept {
  // One such code anywhere in the status vector is enough; an empty code list answers false.
  return std::any_of(codes_.begin(), codes_.end(), IsConnectionLostCode);
}

bool EDbError::IsReadOnlyRefusal() const noexcept {
  return std::find(codes_.begin(), codes_.end(), isc_read_only_trans) != codes_.end();
}

bool IsConnectionLostCode(std::intptr_t code) noexcept {
  switch (code) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_shutdown:
    case isc_shutinprog:
    case isc_att_shutdown:
    case isc_net_server_shutdown:
    case isc_bad_db_handle:
      return true;
    default:
      return false;
  }
}

}  // namespace vorn::db
