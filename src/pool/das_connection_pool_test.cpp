#include "pool/das_connection_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/db_connection.h"
#include "db/db_error.h"
#include "db/db_query.h"
#include "db/db_sql.h"
#include "db/testing_db.h"

// The embedded engine loads ICU, which keeps its tables until exit, and
// takes its own locks in orders the thread checker cannot follow; the
// sanitizer builds are told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libicuuc.so\n"; }
extern "C" const char* __tsan_default_options() { return "detect_deadlocks=0"; }
extern "C" const char* __tsan_default_suppressions() { return "race:libEngine12.so\n"; }

namespace vorn {
namespace {

using namespace std::chrono_literals;

class LogCapture {
 public:
  PoolLogFn Sink() {
    return [this](std::string_view line) {
      std::lock_guard<std::mutex> g(mu_);
      lines_.emplace_back(line);
    };
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> g(mu_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Runs a one-value query on a borrowed connection.
std::int64_t CurrentAttachment(IConnection& c) {
  db::TDbQuery q;
  q.SetConnection(c.Connection());
  q.SetSQL(u"select current_connection from rdb$database");
  q.Open();
  return q.Fields(0).AsLargeInt();
}

class PoolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { db_ = new db::testing::ScratchDatabase(); }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }

  IConnectionPtr Get(TDASConnectionPool& pool, int& id) {
    const db::TDbConnectionParams p = db_->Params();
    return pool.GetConnection(p.client_library, "", p.database, "SYSDBA", "secret-pass", id);
  }

  void Kill(std::int64_t attachment_id) { db::testing::KillAttachment(*db_->Connect(), attachment_id); }

  static db::testing::ScratchDatabase* db_;
  LogCapture log_;
};

db::testing::ScratchDatabase* PoolTest::db_ = nullptr;

TEST_F(PoolTest, LendsTheLowestFreeSlotAndCreatesOnlyWhenAllAreLent) {
  TDASConnectionPool pool(200, 10, 1min, log_.Sink());
  int first = -1;
  IConnectionPtr a = Get(pool, first);
  ASSERT_TRUE(a);
  EXPECT_EQ(first, 0);
  EXPECT_TRUE(a->InUse());
  EXPECT_EQ(a->Tag(), 0);
  EXPECT_EQ(a->RefCount(), 2) << "the slot's reference and ours";
  EXPECT_EQ(log_.Take(), std::vector<std::string>{"Create conn"});

  int second = -1;
  IConnectionPtr b = Get(pool, second);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(log_.Take(), std::vector<std::string>{"Create conn"});
  EXPECT_NE(CurrentAttachment(*a), CurrentAttachment(*b));

  pool.LeaveConnection(first);
  a.reset();
  pool.LeaveConnection(second);
  pool.LeaveConnection(second);  // a second give-back changes nothing
  pool.LeaveConnection(77);      // matches no slot
  b.reset();
  EXPECT_EQ(pool.Slot(0)->RefCount(), 2) << "Slot() holds one more";
  EXPECT_NE(pool.Slot(0)->LastAccess(), IConnection::Clock::time_point{});

  int again = -1;
  IConnectionPtr c = Get(pool, again);
  EXPECT_EQ(again, 0);
  EXPECT_TRUE(log_.Take().empty()) << "reused, not created";
  pool.LeaveConnection(again);
}

TEST_F(PoolTest, TheBorrowerBeyondTheLastSlotGetsNothingAtOnce) {
  TDASConnectionPool pool(200, 10, 1min, log_.Sink());
  std::vector<IConnectionPtr> held;
  for (int i = 0; i < 200; ++i) {
    int id = -1;
    held.push_back(Get(pool, id));
    ASSERT_TRUE(held.back());
    ASSERT_EQ(id, i);
  }
  EXPECT_EQ(log_.Take().size(), 200u);
  int untouched = 12345;
  EXPECT_FALSE(Get(pool, untouched));
  EXPECT_EQ(untouched, 12345);
  EXPECT_TRUE(log_.Take().empty());

  pool.LeaveConnection(57);
  held[57].reset();
  int id = -1;
  EXPECT_TRUE(Get(pool, id));
  EXPECT_EQ(id, 57);
  for (int i = 0; i < 200; ++i) pool.LeaveConnection(i);
}

TEST_F(PoolTest, AConnectionThatCannotOpenFailsAndIsTriedAgainLater) {
  TDASConnectionPool pool(3, 10, 1min, log_.Sink());
  const db::TDbConnectionParams p = db_->Params();
  const std::string missing = db_->dir() + "/nowhere.fdb";
  int id = -1;
  try {
    (void)pool.GetConnection(p.client_library, "", missing, "SYSDBA", "secret-pass", id);
    FAIL() << "lent a connection to a missing database";
  } catch (const db::EDbError& e) {
    EXPECT_NE(std::string(e.what()).find("nowhere.fdb"), std::string::npos);
  }
  EXPECT_EQ(id, -1);
  std::vector<std::string> lines = log_.Take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Create conn");
  EXPECT_EQ(lines[1].rfind("Error:", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("nowhere.fdb"), std::string::npos);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("secret-pass"), std::string::npos) << "the password is never logged";
  }

  // The slot keeps its closed connection and lends it; its first statement
  // tries again and fails the same way.
  IConnectionPtr c = pool.GetConnection(p.client_library, "", missing, "SYSDBA", "x", id);
  ASSERT_TRUE(c);
  EXPECT_EQ(id, 0);
  EXPECT_FALSE(c->Connection()->Connected());
  EXPECT_THROW(CurrentAttachment(*c), db::EDbError);
  pool.LeaveConnection(id);
}

TEST_F(PoolTest, IdleConnectionsCloseAndReopenOnTheirNextStatement) {
  // Clean-up every 2 units of 5 ms; idle for more than 2 whole units closes.
  TDASConnectionPool pool(3, 2, 5ms, log_.Sink());
  int idle_id = -1;
  IConnectionPtr idle = Get(pool, idle_id);
  int busy_id = -1;
  IConnectionPtr busy = Get(pool, busy_id);
  pool.LeaveConnection(idle_id);
  db::TDbConnection* idle_conn = idle->Connection();
  idle.reset();

  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (idle_conn->Connected() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(idle_conn->Connected()) << "an idle connection was not closed";
  EXPECT_TRUE(busy->Connection()->Connected()) << "a lent connection stays open";

  int again = -1;
  IConnectionPtr back = Get(pool, again);
  EXPECT_EQ(again, idle_id);
  EXPECT_GT(CurrentAttachment(*back), 0) << "reopened by its first statement";
  EXPECT_TRUE(log_.Take().size() == 2u) << "two creations, nothing logged by the clean-up";
  pool.LeaveConnection(again);
  pool.LeaveConnection(busy_id);
}

TEST_F(PoolTest, ALostConnectionIsReopenedBeforeItIsLentAgain) {
  TDASConnectionPool pool(3, 10, 1min, log_.Sink());
  int a_id = -1;
  int b_id = -1;
  IConnectionPtr a = Get(pool, a_id);
  IConnectionPtr b = Get(pool, b_id);
  const std::int64_t a_att = CurrentAttachment(*a);
  const std::int64_t b_att = CurrentAttachment(*b);
  pool.LeaveConnection(b_id);
  b.reset();
  log_.Take();

  // The server drops both; only the lent one finds out, with the
  // database's message, and nothing is retried.
  Kill(a_att);
  Kill(b_att);
  try {
    CurrentAttachment(*a);
    FAIL() << "a killed attachment answered";
  } catch (const db::EDbError& e) {
    EXPECT_TRUE(e.IsConnectionLost()) << e.what();
  }
  pool.LeaveConnection(a_id);
  a.reset();

  // Each is reopened at its next lend: the one that met the error at once,
  // the idle one after its ping fails.
  int x = -1;
  int y = -1;
  IConnectionPtr first = Get(pool, x);
  IConnectionPtr second = Get(pool, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 1);
  EXPECT_EQ(log_.Take(), (std::vector<std::string>{"Reconnect conn", "Reconnect conn"}));
  EXPECT_NE(CurrentAttachment(*first), a_att);
  EXPECT_NE(CurrentAttachment(*second), b_att);
  pool.LeaveConnection(x);
  pool.LeaveConnection(y);
  first.reset();
  second.reset();

  // Healthy connections are lent without reopening.
  IConnectionPtr healthy = Get(pool, x);
  EXPECT_TRUE(log_.Take().empty());
  pool.LeaveConnection(x);
}

TEST_F(PoolTest, ABorrowerMayOutliveThePool) {
  IConnectionPtr kept;
  {
    TDASConnectionPool pool(2, 10, 1min, log_.Sink());
    int id = -1;
    kept = Get(pool, id);
  }
  EXPECT_EQ(kept->RefCount(), 1);
  EXPECT_GT(CurrentAttachment(*kept), 0);
  kept.reset();  // closes and frees the connection
}

TEST_F(PoolTest, ConcurrentBorrowersNeverShareAConnection) {
  TDASConnectionPool pool(3, 10, 1min, log_.Sink());
  std::vector<std::atomic<int>> users(3);
  std::atomic<int> overlaps{0};
  std::atomic<int> served{0};
  auto worker = [&] {
    for (int i = 0; i < 100; ++i) {
      int id = -1;
      IConnectionPtr c = Get(pool, id);
      if (!c) continue;
      if (users[static_cast<std::size_t>(id)].fetch_add(1) != 0) ++overlaps;
      if (i % 10 == 0) (void)CurrentAttachment(*c);
      users[static_cast<std::size_t>(id)].fetch_sub(1);
      pool.LeaveConnection(id);
      ++served;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_GT(served.load(), 0);
  EXPECT_LE(log_.Take().size(), 3u);
}

}  // namespace
}  // namespace vorn
