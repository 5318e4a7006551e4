#include "pool/das_connection_pool.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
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
#include "figures/registry.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

class LogCapture {
 public:
  PoolLogFn Sink() {
    return [this](std::string_view line) {
      std::lock_guard<std::mutex> g(mu_);
      lines_.emplace_back(line);
      logged_.notify_all();
    };
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> g(mu_);
    return std::exchange(lines_, {});
  }
  // Take(), once `line` is among the lines or after five seconds: the watch
  // logs a cancel just after making it, so the cancelled call may come back
  // first.
  std::vector<std::string> TakeOnce(const std::string& line) {
    std::unique_lock<std::mutex> g(mu_);
    logged_.wait_for(g, 5s, [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mu_;
  std::condition_variable logged_;
  std::vector<std::string> lines_;  // Guarded by mu_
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

TEST_F(PoolTest, TheLogSaysOnceWhyEveryCallFailsAndAgainAfterARecovery) {
  // Clean-up every 2 units of 5 ms, so that a connection that worked is
  // closed while idle and reopened by its next statement.
  TDASConnectionPool pool(3, 2, 5ms, log_.Sink());
  const db::TDbConnectionParams p = db_->Params();
  const std::string dir = db_->dir() + "/later";
  const std::string path = dir + "/later.fdb";
  // One call: borrow (the pool may refuse at once) and run a statement.
  auto call = [&]() -> bool {
    int id = -1;
    try {
      IConnectionPtr c = pool.GetConnection(p.client_library, "", path, "SYSDBA", "x", id);
      if (!c) return false;
      bool ok = true;
      try {
        (void)CurrentAttachment(*c);
      } catch (const db::EDbError&) {
        ok = false;
      }
      pool.LeaveConnection(id);
      return ok;
    } catch (const db::EDbError&) {
      return false;
    }
  };
  auto errors = [](const std::vector<std::string>& lines) {
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.rfind("Error:", 0) == 0; });
  };

  figures::Health& health = figures::Registry::Global().health;
  const auto touched = health.LastDatabaseTouch();
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(call());
  EXPECT_EQ(health.LastDatabaseTouch(), touched)
      << "a call that could not open its connection did not reach the database";
  std::vector<std::string> lines = log_.Take();
  EXPECT_EQ(errors(lines), 1) << "six failed calls, one reason";
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Create conn");

  std::filesystem::create_directories(dir);
  {
    db::TDbConnectionParams q = p;
    q.database = path;
    db::TDbConnection creator(q);
    creator.CreateDatabase();
  }
  EXPECT_TRUE(call());
  EXPECT_EQ(errors(log_.Take()), 0);
  EXPECT_GT(health.LastDatabaseTouch(), touched);

  // The database goes away again while the pool's connection sits closed.
  const db::TDbConnection* conn = pool.Slot(0)->Connection();
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (conn->Connected() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(conn->Connected());
  std::filesystem::remove(path);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(call());
  EXPECT_EQ(errors(log_.Take()), 1) << "a new failure after a recovery is told again";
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

// Runs `sql` on `c` on another thread and waits at most a minute for it:
// Firebird's message, or "ran". `unblock` is run when the statement is
// still running after the minute, so that the thread can end.
std::string RunBounded(db::TDbConnection* c, std::u16string sql, const std::function<void()>& unblock) {
  auto run = std::async(std::launch::async, [c, sql] {
    db::TDbSQL s;
    s.SetConnection(c);
    s.SetSQL(sql);
    try {
      s.Execute();
      return std::string("ran");
    } catch (const db::EDbError& e) {
      return std::string(e.what());
    }
  });
  if (run.wait_for(60s) != std::future_status::ready) {
    unblock();
    return "still running after a minute";
  }
  return run.get();
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(PoolTest, ALendPastTheCallLimitIsInterruptedAndItsConnectionReopened) {
  auto holder = db_->Connect();
  db::TDbSQL setup;
  setup.SetConnection(holder.get());
  for (const char16_t* sql : {u"recreate table held_row (id integer)", u"insert into held_row values (1)"}) {
    setup.SetSQL(sql);
    setup.Execute();
    holder->Commit();
  }
  setup.SetSQL(u"update held_row set id = 2");  // the row stays locked until the holder ends
  setup.Execute();

  TDASConnectionPool pool(2, 10, 1min, log_.Sink(), 300ms);
  int id = -1;
  IConnectionPtr c = Get(pool, id);
  const std::int64_t attachment = CurrentAttachment(*c);
  const std::string outcome =
      RunBounded(c->Connection(), u"update held_row set id = 3", [&] { holder->Rollback(); });
  EXPECT_NE(outcome.find("operation was cancelled"), std::string::npos) << outcome;
  pool.LeaveConnection(id);
  c.reset();
  const std::string cancelled = "Cancel conn 0: call limit passed";
  EXPECT_TRUE(Contains(log_.TakeOnce(cancelled), cancelled));

  IConnectionPtr again = Get(pool, id);
  EXPECT_EQ(id, 0);
  EXPECT_TRUE(Contains(log_.Take(), "Reconnect conn"));
  EXPECT_NE(CurrentAttachment(*again), attachment);
  pool.LeaveConnection(id);
  holder->Commit();  // the other program's work is untouched
}

TEST_F(PoolTest, ACallLimitOfZeroLetsALendWaitAsLongAsItsWorkDoes) {
  auto holder = db_->Connect();
  db::TDbSQL setup;
  setup.SetConnection(holder.get());
  for (const char16_t* sql : {u"recreate table held_row (id integer)", u"insert into held_row values (1)"}) {
    setup.SetSQL(sql);
    setup.Execute();
    holder->Commit();
  }
  setup.SetSQL(u"update held_row set id = 2");
  setup.Execute();

  // The row is held several times as long as the watchdog's shortest tick
  // and the limit of the test above: a limit of 0 must not cancel the wait.
  TDASConnectionPool pool(2, 10, 1min, log_.Sink(), 0ms);
  int id = -1;
  IConnectionPtr c = Get(pool, id);
  std::thread release([&] {
    std::this_thread::sleep_for(1500ms);
    holder->Rollback();
  });
  const std::string outcome = RunBounded(c->Connection(), u"update held_row set id = 3", [] {});
  release.join();
  EXPECT_EQ(outcome, "ran");
  pool.LeaveConnection(id);
  for (const std::string& line : log_.Take()) EXPECT_EQ(line.find("Cancel conn"), std::string::npos) << line;
}

// A relay between the client and a Firebird server that can go silent:
// it then keeps every connection open and passes nothing on, as a server
// that stopped answering would. Owned by one test; thread-safe.
class SilentRelay {
 public:
  explicit SilentRelay(int target_port) : target_port_(target_port) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = Loopback(0);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener_, 16);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~SilentRelay() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    for (auto& t : pumps_) t.join();
    close(listener_);
  }
  [[nodiscard]] int port() const { return port_; }
  void GoSilent() { silent_ = true; }
  // Closes every connection, as the network finally would.
  void Cut() { cut_ = true; }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
  }
  void Accept() {
    for (;;) {
      pollfd p{listener_, POLLIN, 0};
      if (stop_) return;
      if (poll(&p, 1, 50) <= 0) continue;
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      const int server = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr = Loopback(target_port_);
      if (connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(client);
        close(server);
        continue;
      }
      pumps_.emplace_back([this, client, server] { Pump(client, server); });
    }
  }
  void Pump(int a, int b) {
    char buf[65536];
    while (!stop_ && !cut_) {
      if (silent_) {
        std::this_thread::sleep_for(20ms);
        continue;
      }
      pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      if (poll(p, 2, 20) <= 0) continue;
      bool closed = false;
      for (int i = 0; i < 2 && !closed; ++i) {
        if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = read(p[i].fd, buf, sizeof buf);
        closed = n <= 0 || write(p[1 - i].fd, buf, static_cast<std::size_t>(n)) != n;
      }
      if (closed) break;
    }
    close(a);
    close(b);
  }

  const int target_port_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> silent_{false};
  std::atomic<bool> cut_{false};
  std::thread acceptor_;
  std::vector<std::thread> pumps_;  // touched by the acceptor only, until it is joined
};

// Remote mode: a Firebird server that stops answering in the middle of a
// call. Interrupting it is a message to that same server, so the watchdog
// closes the channel next, and the call fails instead of waiting for ever.
TEST_F(PoolTest, ACallToAServerThatStopsAnsweringComesBack) {
  const char* server = std::getenv("VORN_TEST_FB_SERVER");
  if (server == nullptr || *server == '\0') GTEST_SKIP() << "VORN_TEST_FB_SERVER not set";
  const char* password_env = std::getenv("VORN_TEST_FB_PASSWORD");
  const std::string password =
      password_env != nullptr && *password_env != '\0' ? password_env : "pinecrest";
  char tmpl[] = "/tmp/vorn_pool_silent_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::filesystem::permissions(dir, std::filesystem::perms::all);
  db::TDbConnectionParams p;
  p.server = server;
  p.database = dir + "/silent.fdb";
  p.user_name = "SYSDBA";
  p.password = password;
  db::TDbConnection(p).CreateDatabase();

  {
    SilentRelay relay(3050);
    TDASConnectionPool pool(2, 10, 1min, log_.Sink(), 300ms);
    int id = -1;
    IConnectionPtr c = pool.GetConnection("", "127.0.0.1/" + std::to_string(relay.port()),
                                          p.database, "SYSDBA", password, id);
    ASSERT_TRUE(c);
    (void)CurrentAttachment(*c);
    relay.GoSilent();
    const std::string outcome =
        RunBounded(c->Connection(), u"update rdb$database set rdb$description = null",
                   [&] { relay.Cut(); });
    EXPECT_NE(outcome, "ran");
    EXPECT_NE(outcome, "still running after a minute");
    EXPECT_TRUE(c->Connection()->ConnectionLost()) << outcome;
    pool.LeaveConnection(id);
    c.reset();
    // Usually the interrupt finds no answer and a second cancel cuts the
    // channel; the client library sometimes gives up on the silent channel
    // at the interrupt already. Either way the call came back through the
    // watch.
    const std::vector<std::string> lines = log_.TakeOnce("Cancel conn 0: call limit passed");
    EXPECT_GE(std::count(lines.begin(), lines.end(), "Cancel conn 0: call limit passed"), 1) << outcome;
  }  // the pool detaches from the silent channel without waiting on it
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace vorn
