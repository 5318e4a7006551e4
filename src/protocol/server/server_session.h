#ifndef VORN_PROTOCOL_SERVER_SERVER_SESSION_H_
#define VORN_PROTOCOL_SERVER_SERVER_SESSION_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/server/session_id.h"
#include "protocol/value/record.h"

namespace vorn {

using SessionClock = std::chrono::system_clock;
using SessionTime = SessionClock::time_point;

// Keep-alive of a session whose KeepAlive is 0.
inline constexpr std::chrono::seconds kDefaultSessionLife{60};

// A client session as the server keeps it: the named values and client ties
// of TRpcSession plus its expiry bookkeeping. Reached only through the one
// request that holds it in use (the store decides which); no locks.
class TRpcServerSession : public TRpcSession {
 public:
  TRpcServerSession() = default;
  ~TRpcServerSession() override;

  const char* ClassName() const override { return "TRpcServerSession"; }

  SessionTime LastUsed{};     // opening time, then the time of each release
  SessionTime ExpireTime{};   // computed at each release
  SessionTime FinalExpire{};  // epoch = none; caps every computed ExpireTime
  int KeepAlive = 0;          // seconds after each release; 0 = 60
};

// Whether a request from `peer_addr`, carrying `forwarded_for` as its
// "X-FORWARDED-FOR" header, may use `session` under its LockType.
[[nodiscard]] bool SessionLockAllows(const TRpcSession& session, std::string_view peer_addr,
                                     std::string_view forwarded_for);

// The store of all sessions: idle ones (SesUnLockList, with their expiry
// order in SesExpList) and those bound to a request (SesLockList). Every
// session is in exactly one of the two ID maps. Expiry is lazy: a release
// purges the idle sessions whose time has come; there is no timer.
// Thread-safe: one lock (SessCS), held only for map operations; sessions are
// destroyed outside it.
class TRpcSessionStore {
 public:
  struct Options {
    std::function<SessionTime()> clock;  // default: the system clock
    RandomBytesSource random;            // default: getrandom(2)
  };

  // What the lock test needs to know about the asking request.
  struct Client {
    std::string_view peer_addr;
    std::string_view forwarded_for;  // "X-FORWARDED-FOR", "" when absent
  };

  TRpcSessionStore() : TRpcSessionStore(Options{}) {}
  explicit TRpcSessionStore(Options options);
  // Destroys every remaining session without notifications. No session may
  // still be bound to a connection.
  ~TRpcSessionStore();
  TRpcSessionStore(const TRpcSessionStore&) = delete;
  TRpcSessionStore& operator=(const TRpcSessionStore&) = delete;

  // The process-wide store that every listener and connection shares.
  [[nodiscard]] static TRpcSessionStore& Global();

  // A new session, in use (bound to the caller), with Created and LastUsed
  // now and KeepAlive 0. Throws RpcError "Unable to initialize session" when
  // no identifier can be made. The reference stays valid until Release.
  [[nodiscard]] TRpcServerSession& Open(TRpcSessionLockType lock_type, const Client& client);
  // The idle session `id`, now in use, when the lock test lets `client` use
  // it; nullptr otherwise. Expiry is not looked at.
  [[nodiscard]] TRpcServerSession* Find(const std::string& id, const Client& client);
  // Whether a session `id` exists, idle or else in use, that `client` may
  // use. Changes nothing.
  [[nodiscard]] bool Have(const std::string& id, const Client& client) const;
  // Ends the use of `session` (which must be in use): its expiry is computed
  // from now, expired idle sessions are purged, and it becomes idle, or is
  // destroyed when it has already expired. The reference is invalid afterwards.
  void Release(TRpcServerSession& session);

  [[nodiscard]] SessionTime Now() const { return clock_(); }
  [[nodiscard]] std::size_t IdleCount() const;
  [[nodiscard]] std::size_t InUseCount() const;

  // For the operator's figures: sessions opened, and sessions ended by
  // expiry (the only way a session ends while the program runs).
  [[nodiscard]] std::uint64_t OpenedCount() const { return opened_.load(std::memory_order_relaxed); }
  [[nodiscard]] std::uint64_t ExpiredCount() const { return expired_.load(std::memory_order_relaxed); }
  // One held session as an operator may see it: never the full ID.
  struct Summary {
    std::string id_prefix;  // the first 8 characters of the ID
    std::string peer_addr;
    SessionTime last_used;  // the epoch while in use
    bool in_use = false;
  };
  [[nodiscard]] std::vector<Summary> Summaries() const;

 private:
  using SessionPtr = std::unique_ptr<TRpcServerSession>;
  // Expiry order of idle sessions: earliest first, ties by ID.
  using ExpKey = std::pair<SessionTime, std::string>;

  const std::function<SessionTime()> clock_;
  const RandomBytesSource random_;

  mutable std::mutex mu_;                            // SessCS
  std::map<std::string, SessionPtr> SesUnLockList_;  // Guarded by mu_
  std::map<std::string, SessionPtr> SesLockList_;    // Guarded by mu_
  std::map<ExpKey, TRpcServerSession*> SesExpList_;  // Guarded by mu_
  std::atomic<std::uint64_t> opened_{0};
  std::atomic<std::uint64_t> expired_{0};
};

}  // namespace vorn

#endif  // VORN_PROTOCOL_SERVER_SERVER_SESSION_H_
