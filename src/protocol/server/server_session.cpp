/*
 * Keeps client sessions in a store with two ID maps: one for idle sessions, which are also indexed
 * by expiry time, and one for sessions bound to a request. Open creates a session already in use.
 * Find moves an idle session that passes the lock test into use. Release moves a session back to
 * idle with a fresh expiry, first purging idle sessions that are past theirs. Every Open or
 * successful Find must be paired with one Release. One mutex guards the three maps, and purged
 * sessions are destroyed only after it is dropped.
 */
#include "protocol/server/server_session.h"

#include <ctime>
#include <vector>

#include "protocol/text/rpc_errors.h"
#include "protocol/text/text_forms.h"
#include "protocol/value/lasting_scope.h"

namespace vorn {

namespace {

// Local wall-clock time as a date-time value (days since 1899-12-30).
RpcDateTime ToDateTime(SessionTime t) {
  const auto since_epoch = t.time_since_epoch();
  // Flooring keeps the millisecond remainder in 0..999 even for times before the epoch.
  const auto secs = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - secs);
  const std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  // If the local conversion fails, Created becomes 0.
  if (localtime_r(&tt, &tm) == nullptr) return 0.0;
  try {
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted to calendar values.
    return EncodeDateTime(DateTimeParts{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                        tm.tm_min, tm.tm_sec, static_cast<int>(ms.count())});
  } catch (const EConvertError&) {
    return 0.0;  // a clock outside the calendar's range; the field is informational
  }
}

}  // namespace

TRpcServerSession::~TRpcServerSession() = default;

bool SessionLockAllows(const TRpcSession& session, std::string_view peer_addr,
                       std::string_view forwarded_for) {
  // An empty ForwardedFor counts as unset, so fwd_differs stays false whatever the request sends.
  const bool fwd_set = !session.ForwardedFor.empty();
  const bool fwd_differs = fwd_set && forwarded_for != session.ForwardedFor;
  const bool peer_differs = peer_addr != session.PeerAddr;
  switch (session.LockType) {
    case sesNoLock:
      return true;
    case sesIPLock:
      return !peer_differs;
    case sesFwdLock:
      // This checks the forwarded value when the session was opened with one, and the peer address
      // otherwise. For example, a session opened with "proxy-a" admits any peer sending "proxy-a"
      // and refuses one sending "".
      return fwd_set ? !fwd_differs : !peer_differs;
    case sesIPFwdLock:
      // Both must match; an unset ForwardedFor leaves only the peer test.
      return !fwd_differs && !peer_differs;
  }
  return false;  // an unknown lock type lets nobody in
}

// A missing clock or random source falls back to the system clock or SystemRandomBytes.
TRpcSessionStore::TRpcSessionStore(Options options)
    : clock_(options.clock ? std::move(options.clock) : [] { return SessionClock::now(); }),
      random_(options.random ? std::move(options.random) : RandomBytesSource(SystemRandomBytes)) {}

TRpcSessionStore::~TRpcSessionStore() = default;

TRpcSessionStore& TRpcSessionStore::Global() {
  // Never destroyed: connections may release sessions while the process ends.
  static TRpcSessionStore* store = new TRpcSessionStore();
  return *store;
}

TRpcServerSession& TRpcSessionStore::Open(TRpcSessionLockType lock_type, const Client& client) {
  std::unique_ptr<TRpcServerSession> session;
  {
    // It lives a minute past its last request, not as long as this one.
    object_pool::LastingScope lasting;
    session = std::make_unique<TRpcServerSession>();
  }
  session->LockType = lock_type;
  session->PeerAddr.assign(client.peer_addr);
  session->ForwardedFor.assign(client.forwarded_for);
  // A single clock reading gives both Created and LastUsed, so they agree.
  const SessionTime now = Now();
  session->Created = ToDateTime(now);
  session->LastUsed = now;
  session->KeepAlive = 0;
  // The reference is taken before the unique_ptr moves into the map; the object itself does not
  // move.
  TRpcServerSession& ref = *session;
  // A clash of two random 122-bit identifiers does not happen in practice;
  // a few fresh draws still keep one from ever replacing a live session.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string id = NewSessionId(random_);
    // An empty ID means the random source failed, so there is no retry and Open throws.
    if (id.empty()) break;
    ref.ID = id;
    std::lock_guard<std::mutex> lock(mu_);
    // An ID already in either map is drawn again. After four draws, the unstored session is
    // destroyed with its unique_ptr.
    if (SesUnLockList_.count(id) != 0 || SesLockList_.count(id) != 0) continue;
    SesLockList_.emplace(std::move(id), std::move(session));
    opened_.fetch_add(1, std::memory_order_relaxed);
    return ref;
  }
  throw RpcError("Unable to initialize session");
}

TRpcServerSession* TRpcSessionStore::Find(const std::string& id, const Client& client) {
  std::lock_guard<std::mutex> lock(mu_);
  // Only idle sessions are searched, so a session in use yields nullptr here while Have still
  // reports it.
  auto it = SesUnLockList_.find(id);
  if (it == SesUnLockList_.end()) return nullptr;
  TRpcServerSession* session = it->second.get();
  // A refused client leaves the session idle and untouched.
  if (!SessionLockAllows(*session, client.peer_addr, client.forwarded_for)) return nullptr;
  // The expiry entry is removed under the same (ExpireTime, ID) key Release used, so a session in
  // use is never purged.
  SesExpList_.erase(ExpKey(session->ExpireTime, session->ID));
  // Moving the map node keeps the same unique_ptr, so the returned address stays the stored one.
  SesLockList_.insert(SesUnLockList_.extract(it));
  return session;
}

bool TRpcSessionStore::Have(const std::string& id, const Client& client) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = SesUnLockList_.find(id);
  if (it == SesUnLockList_.end()) {
    it = SesLockList_.find(id);
    if (it == SesLockList_.end()) return false;
  }
  return SessionLockAllows(*it->second, client.peer_addr, client.forwarded_for);
}

void TRpcSessionStore::Release(TRpcServerSession& session) {
  const SessionTime now = Now();
  // The session is ours until it is back in the idle maps: no lock needed.
  session.LastUsed = now;
  // A KeepAlive of 0 or less gives the 60-second default; KeepAlive 5 released at T expires at T+5
  // s.
  const auto life = session.KeepAlive > 0 ? std::chrono::seconds(session.KeepAlive)
                                          : kDefaultSessionLife;
  session.ExpireTime = now + life;
  // A set FinalExpire earlier than that caps it: with the default life and FinalExpire T+20 s,
  // ExpireTime is T+20 s.
  if (session.FinalExpire != SessionTime{} && session.FinalExpire < session.ExpireTime) {
    session.ExpireTime = session.FinalExpire;
  }

  std::vector<SessionPtr> doomed;  // destroyed after the lock is dropped
  {
    std::lock_guard<std::mutex> lock(mu_);
    while (!SesExpList_.empty()) {
      auto first = SesExpList_.begin();
      // The map is ordered earliest first, so the first entry not yet due ends the sweep.
      if (now < first->first.first) break;
      auto idle = SesUnLockList_.find(first->first.second);
      // The entry is erased even when its ID is no longer idle.
      SesExpList_.erase(first);
      if (idle != SesUnLockList_.end()) {
        doomed.push_back(std::move(idle->second));
        SesUnLockList_.erase(idle);
      }
    }
    expired_.fetch_add(doomed.size(), std::memory_order_relaxed);
    auto it = SesLockList_.find(session.ID);
    // Locals are destroyed in reverse order, so the lock is dropped before doomed on this return
    // too.
    if (it == SesLockList_.end() || it->second.get() != &session) return;  // not in use here
    SessionPtr owned = std::move(it->second);
    SesLockList_.erase(it);
    // A session released at or after its own expiry, reachable through FinalExpire, is destroyed
    // rather than made idle.
    if (now >= owned->ExpireTime) {
      expired_.fetch_add(1, std::memory_order_relaxed);
      doomed.push_back(std::move(owned));
    } else {
      // The expiry map holds only a raw pointer; the idle map owns the session.
      SesExpList_.emplace(ExpKey(owned->ExpireTime, owned->ID), owned.get());
      std::string id = owned->ID;
      SesUnLockList_.emplace(std::move(id), std::move(owned));
    }
  }
}

std::vector<TRpcSessionStore::Summary> TRpcSessionStore::Summaries() const {
  std::vector<Summary> out;
  std::lock_guard<std::mutex> lock(mu_);
  out.reserve(SesUnLockList_.size() + SesLockList_.size());
  for (const auto& [id, session] : SesUnLockList_) {
    // Only the first 8 characters of an ID leave the store.
    out.push_back(Summary{id.substr(0, 8), session->PeerAddr, session->LastUsed, false});
  }
  // A session in use belongs to its request, which may be writing its times.
  for (const auto& [id, session] : SesLockList_) {
    out.push_back(Summary{id.substr(0, 8), session->PeerAddr, SessionTime{}, true});
  }
  return out;
}

std::size_t TRpcSessionStore::IdleCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return SesUnLockList_.size();
}

std::size_t TRpcSessionStore::InUseCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return SesLockList_.size();
}

}  // namespace vorn
