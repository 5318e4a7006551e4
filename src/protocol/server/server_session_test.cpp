/*
 * Tests SessionLockAllows against a table of lock types and addresses. Tests the session store
 * under a manual clock: opening, finding and releasing, exact ID lookup, lazy expiry counted from
 * the last release, KeepAlive and FinalExpire, a failing random source, concurrent use, and the
 * operator figures. The store tests release each session they open or find before the store is
 * destroyed.
 */
#include "protocol/server/server_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "protocol/server/fake_connection_for_test.h"
#include "protocol/text/rpc_errors.h"

namespace vorn {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::ManualClock;

TEST(SessionLockTest, WhoMayUseASession) {
  struct Case {
    TRpcSessionLockType lock;
    const char* opened_fwd;  // X-FORWARDED-FOR of the opening request
    const char* peer;        // the asking request
    const char* fwd;
    bool allowed;
  };
  // Opened from 10.0.0.1 in every case.
  const Case cases[] = {
      {sesNoLock, "", "10.0.0.9", "", true},
      {sesNoLock, "proxy-a", "10.0.0.9", "proxy-b", true},
      {sesIPLock, "", "10.0.0.1", "", true},
      {sesIPLock, "", "10.0.0.9", "", false},
      {sesIPLock, "proxy-a", "10.0.0.1", "proxy-b", true},
      {sesFwdLock, "", "10.0.0.1", "", true},
      {sesFwdLock, "", "10.0.0.1", "anything", true},
      {sesFwdLock, "", "10.0.0.9", "", false},
      {sesFwdLock, "proxy-a", "10.0.0.9", "proxy-a", true},
      {sesFwdLock, "proxy-a", "10.0.0.1", "proxy-b", false},
      {sesFwdLock, "proxy-a", "10.0.0.1", "", false},
      {sesFwdLock, "proxy-a", "10.0.0.1", "PROXY-A", false},
      {sesIPFwdLock, "", "10.0.0.1", "whatever", true},
      {sesIPFwdLock, "", "10.0.0.9", "", false},
      {sesIPFwdLock, "proxy-a", "10.0.0.1", "proxy-a", true},
      {sesIPFwdLock, "proxy-a", "10.0.0.9", "proxy-a", false},
      {sesIPFwdLock, "proxy-a", "10.0.0.1", "proxy-b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "lock " << c.lock << " opened_fwd '" << c.opened_fwd
                                      << "' peer " << c.peer << " fwd '" << c.fwd << "'");
    // No store is needed, since the lock test reads only LockType, PeerAddr and ForwardedFor.
    TRpcServerSession s;
    s.LockType = c.lock;
    s.PeerAddr = "10.0.0.1";
    s.ForwardedFor = c.opened_fwd;
    EXPECT_EQ(SessionLockAllows(s, c.peer, c.fwd), c.allowed);
  }
}

class SessionStoreTest : public ::testing::Test {
 protected:
  // The random source is left empty, so the constructor uses the system one.
  SessionStoreTest() : store_({[this] { return clock_.Now(); }, {}}) {}

  static constexpr TRpcSessionStore::Client kLocal{"127.0.0.1", ""};

  ManualClock clock_;
  TRpcSessionStore store_;
};

TEST_F(SessionStoreTest, OpenGivesAFreshSessionInUse) {
  TRpcServerSession& a = store_.Open(sesFwdLock, {"10.1.1.1", "fwd"});
  // Thirty-two hex digits come from the 16 random bytes.
  EXPECT_EQ(a.ID.size(), 32u);
  EXPECT_EQ(a.LockType, sesFwdLock);
  EXPECT_EQ(a.PeerAddr, "10.1.1.1");
  EXPECT_EQ(a.ForwardedFor, "fwd");
  EXPECT_EQ(a.KeepAlive, 0);
  EXPECT_EQ(a.LastUsed, clock_.Now());
  EXPECT_GT(a.Created, 0.0);
  TRpcServerSession& b = store_.Open(sesFwdLock, kLocal);
  EXPECT_NE(a.ID, b.ID);
  // Both stay in use until released.
  EXPECT_EQ(store_.InUseCount(), 2u);
  EXPECT_EQ(store_.IdleCount(), 0u);
  store_.Release(a);
  store_.Release(b);
  EXPECT_EQ(store_.IdleCount(), 2u);
}

TEST_F(SessionStoreTest, InUseSessionIsLockedNotLost) {
  TRpcServerSession& s = store_.Open(sesFwdLock, kLocal);
  const std::string id = s.ID;
  EXPECT_EQ(store_.Find(id, kLocal), nullptr);  // in use by its opener
  EXPECT_TRUE(store_.Have(id, kLocal));        // so: "locked", not "not found"
  store_.Release(s);
  TRpcServerSession* again = store_.Find(id, kLocal);
  // After a round trip through the idle map, Find hands back the same object.
  ASSERT_EQ(again, &s);
  // A found session is in use again, so nothing is idle.
  EXPECT_EQ(store_.IdleCount(), 0u);
  store_.Release(*again);
}

TEST_F(SessionStoreTest, LookupIsExact) {
  TRpcServerSession& s = store_.Open(sesFwdLock, kLocal);
  const std::string id = s.ID;
  store_.Release(s);
  std::string lower = id;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Lower-casing changes the ID only if it holds a letter; this assert rules out an all-digit ID.
  ASSERT_NE(lower, id);
  EXPECT_EQ(store_.Find(lower, kLocal), nullptr);
  EXPECT_FALSE(store_.Have(lower, kLocal));
  EXPECT_EQ(store_.Find("", kLocal), nullptr);
  EXPECT_EQ(store_.Find(id + " ", kLocal), nullptr);
  // A client the lock refuses sees neither an idle nor a busy session.
  EXPECT_EQ(store_.Find(id, {"10.9.9.9", ""}), nullptr);
  EXPECT_FALSE(store_.Have(id, {"10.9.9.9", ""}));
  EXPECT_NE(store_.Find(id, kLocal), nullptr);
  // Even while the session is in use, the refused client gets false.
  EXPECT_FALSE(store_.Have(id, {"10.9.9.9", ""}));
  store_.Release(s);
}

TEST_F(SessionStoreTest, ExpiryIsLazyAndCountsFromTheLastRelease) {
  TRpcServerSession& s = store_.Open(sesFwdLock, kLocal);
  const std::string id = s.ID;
  store_.Release(s);
  // The default 60 seconds count from the release.
  EXPECT_EQ(s.ExpireTime, clock_.Now() + seconds(60));

  clock_.Advance(seconds(59));
  TRpcServerSession* found = store_.Find(id, kLocal);
  ASSERT_NE(found, nullptr);
  store_.Release(*found);  // the next 60 seconds start now
  // That is 59 + 60 seconds after opening.
  EXPECT_EQ(found->ExpireTime, clock_.Now() + seconds(60));

  clock_.Advance(seconds(61));
  // Nobody released anything since: the expired session is still there.
  found = store_.Find(id, kLocal);
  ASSERT_NE(found, nullptr) << "expiry must only be checked on a release";
  store_.Release(*found);

  clock_.Advance(seconds(61));
  // The previous release renewed the expiry to open + 180 s, so at open + 181 s this release
  // purges the session.
  TRpcServerSession& other = store_.Open(sesFwdLock, kLocal);
  store_.Release(other);  // this release purges the expired idle session
  EXPECT_EQ(store_.Find(id, kLocal), nullptr);
  EXPECT_FALSE(store_.Have(id, kLocal));
  // Only the session opened here remains idle.
  EXPECT_EQ(store_.IdleCount(), 1u);
}

TEST_F(SessionStoreTest, PurgeStopsAtTheFirstLiveSession) {
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    TRpcServerSession& s = store_.Open(sesNoLock, kLocal);
    ids.push_back(s.ID);
    store_.Release(s);
    clock_.Advance(seconds(10));  // expiries 60, 70, 80, 90, 100 s after the first
  }
  clock_.Advance(seconds(35));  // now = first + 85 s
  TRpcServerSession& trigger = store_.Open(sesNoLock, kLocal);
  store_.Release(trigger);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // Expiries at 60, 70 and 80 s are past at 85 s and purged. The one at 90 s stops the sweep, so
    // indexes 3 and 4 remain.
    EXPECT_EQ(store_.Have(ids[i], kLocal), i >= 3);
  }
}

TEST_F(SessionStoreTest, KeepAliveAndFinalExpire) {
  TRpcServerSession& s = store_.Open(sesNoLock, kLocal);
  const std::string id = s.ID;
  s.KeepAlive = 5;
  store_.Release(s);
  // KeepAlive overrides the 60-second default.
  EXPECT_EQ(s.ExpireTime, clock_.Now() + seconds(5));

  TRpcServerSession* again = store_.Find(id, kLocal);
  ASSERT_NE(again, nullptr);
  again->KeepAlive = 0;
  again->FinalExpire = clock_.Now() + seconds(20);
  store_.Release(*again);
  // A FinalExpire of 20 seconds caps the default 60.
  EXPECT_EQ(again->ExpireTime, clock_.Now() + seconds(20));

  // Released after its final expiry: destroyed at once.
  again = store_.Find(id, kLocal);
  ASSERT_NE(again, nullptr);
  clock_.Advance(seconds(21));
  store_.Release(*again);
  // Released 21 seconds on, past its FinalExpire, it is destroyed and neither map holds it.
  EXPECT_EQ(store_.IdleCount(), 0u);
  EXPECT_EQ(store_.InUseCount(), 0u);
}

TEST_F(SessionStoreTest, ValuesStayWithTheSession) {
  TRpcServerSession& s = store_.Open(sesNoLock, kLocal);
  const std::string id = s.ID;
  // Values set on a session survive its release and a later Find.
  s.SetAsText(u"Who", u"ADMIN");
  store_.Release(s);
  TRpcServerSession* again = store_.Find(id, kLocal);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->asText(u"Who"), u"ADMIN");
  store_.Release(*again);
}

TEST(SessionStoreFailureTest, NoRandomBytes) {
  // The clock is left empty (system clock), and the random source always fails, so every draw
  // yields an empty ID.
  TRpcSessionStore store({{}, [](std::span<std::uint8_t, 16>) { return false; }});
  try {
    (void)store.Open(sesFwdLock, {"127.0.0.1", ""});
    FAIL() << "expected a failure";
  } catch (const RpcError& e) {
    EXPECT_STREQ(e.what(), "Unable to initialize session");
  }
  // The session whose ID could not be made was never stored.
  EXPECT_EQ(store.InUseCount(), 0u);
}

// Many threads opening, finding and releasing at once must keep every
// session in exactly one map (run under TSan for data races).
TEST(SessionStoreConcurrencyTest, ParallelUse) {
  // Each clock read advances one millisecond. There are 3 reads per round, 3,600 ms in all, well
  // under the 60-second life, so nothing expires during the run.
  std::atomic<std::int64_t> fake_ms{0};
  TRpcSessionStore store(
      {[&] { return SessionTime(milliseconds(fake_ms.fetch_add(1))); }, {}});
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::atomic<int> locked_refusals{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      TRpcSessionStore::Client me{"127.0.0.1", ""};
      for (int i = 0; i < kRounds; ++i) {
        TRpcServerSession& s = store.Open(sesFwdLock, me);
        const std::string id = s.ID;
        store.Release(s);
        TRpcServerSession* found = store.Find(id, me);
        if (found == nullptr) continue;
        // This thread still holds the session, so a second Find must fail while Have sees it. Each
        // round therefore adds exactly one.
        if (store.Find(id, me) == nullptr && store.Have(id, me)) ++locked_refusals;
        found->SetAsInteger(u"n", i);
        store.Release(*found);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(locked_refusals.load(), kThreads * kRounds);
  EXPECT_EQ(store.InUseCount(), 0u);
  // Every opened session ends idle; none expired.
  EXPECT_EQ(store.IdleCount(), static_cast<std::size_t>(kThreads * kRounds));
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

TEST_F(SessionStoreTest, CountsOpeningsAndExpiriesAndListsOnlyIdPrefixes) {
  TRpcServerSession& a = store_.Open(sesFwdLock, {"10.1.1.1", ""});
  TRpcServerSession& b = store_.Open(sesFwdLock, kLocal);
  const std::string a_id = a.ID;
  EXPECT_EQ(store_.OpenedCount(), 2u);
  store_.Release(a);
  std::vector<TRpcSessionStore::Summary> list = store_.Summaries();
  ASSERT_EQ(list.size(), 2u);
  for (const auto& s : list) {
    SCOPED_TRACE(s.peer_addr);
    EXPECT_EQ(s.id_prefix.size(), 8u);
    // The idle session `a` and the in-use session `b` are told apart by their peer addresses.
    EXPECT_EQ(s.in_use, s.peer_addr == "127.0.0.1");
  }
  // `a` expires while idle; the next release purges it.
  clock_.Advance(kDefaultSessionLife + std::chrono::seconds(1));
  store_.Release(b);
  // Only `a` expired; `b` was released with a new life.
  EXPECT_EQ(store_.ExpiredCount(), 1u);
  ASSERT_EQ(store_.Summaries().size(), 1u);
  EXPECT_NE(store_.Summaries()[0].id_prefix, a_id.substr(0, 8));
  // Expiry does not change the opened count.
  EXPECT_EQ(store_.OpenedCount(), 2u);
}

}  // namespace
}  // namespace vorn
