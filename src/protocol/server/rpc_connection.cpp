/*
 * Implements the session operations on top of the transport's binding and store hooks: each lookup
 * passes the peer address and the X-FORWARDED-FOR header so the store can decide whether this
 * request may use a session. Open and Find release any bound session first, so a connection holds
 * at most one.
 */
#include "protocol/server/rpc_connection.h"

#include <utility>

#include "protocol/server/server_session.h"

namespace vorn {

TRpcServerSession& TRpcConnection::OpenSession(TRpcSessionLockType lock_type) {
  // Released before opening, so the old session's hold ends even if Open throws.
  UnLockSession();
  const std::string peer = PeerAddr();
  const std::string forwarded(RequestHeader("X-FORWARDED-FOR"));
  TRpcServerSession& session = SessionStore().Open(lock_type, {peer, forwarded});
  SetBoundSession(&session);
  return session;
}

bool TRpcConnection::FindSession(const std::string& id) {
  UnLockSession();
  const std::string peer = PeerAddr();
  const std::string forwarded(RequestHeader("X-FORWARDED-FOR"));
  TRpcServerSession* session = SessionStore().Find(id, {peer, forwarded});
  // A null result clears the binding, leaving the connection without a session.
  SetBoundSession(session);
  return session != nullptr;
}

bool TRpcConnection::HaveSession(const std::string& id) const {
  const std::string peer = PeerAddr();
  const std::string forwarded(RequestHeader("X-FORWARDED-FOR"));
  return SessionStore().Have(id, {peer, forwarded});
}

std::shared_ptr<TRpcLateAnswer> TRpcConnection::AnswerLater() {
  // Only an offered call gets an answer, and only once per call.
  if (!late_offered_ || late_) return nullptr;
  std::unique_ptr<TRpcReplyLater> reply = ReplyLater();
  if (!reply) return nullptr;
  // The offer is cleared so a second ask returns nullptr.
  late_offered_ = false;
  late_ = std::make_shared<TRpcLateAnswer>(std::move(reply));
  return late_;
}

void TRpcConnection::UnLockSession() {
  TRpcServerSession* session = BoundSession();
  if (session == nullptr) return;
  // Unbound before Release, so the connection never points at a released session.
  SetBoundSession(nullptr);
  SessionStore().Release(*session);
}

}  // namespace vorn
