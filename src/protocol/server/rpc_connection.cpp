#include "protocol/server/rpc_connection.h"

#include "protocol/server/server_session.h"

namespace vorn {

TRpcServerSession& TRpcConnection::OpenSession(TRpcSessionLockType lock_type) {
  UnLockSession();
  const std::string peer = PeerAddr();
  const std::string forwarded = RequestHeader("X-FORWARDED-FOR");
  TRpcServerSession& session = SessionStore().Open(lock_type, {peer, forwarded});
  SetBoundSession(&session);
  return session;
}

bool TRpcConnection::FindSession(const std::string& id) {
  UnLockSession();
  const std::string peer = PeerAddr();
  const std::string forwarded = RequestHeader("X-FORWARDED-FOR");
  TRpcServerSession* session = SessionStore().Find(id, {peer, forwarded});
  SetBoundSession(session);
  return session != nullptr;
}

bool TRpcConnection::HaveSession(const std::string& id) const {
  const std::string peer = PeerAddr();
  const std::string forwarded = RequestHeader("X-FORWARDED-FOR");
  return SessionStore().Have(id, {peer, forwarded});
}

void TRpcConnection::UnLockSession() {
  TRpcServerSession* session = BoundSession();
  if (session == nullptr) return;
  SetBoundSession(nullptr);
  SessionStore().Release(*session);
}

}  // namespace vorn
