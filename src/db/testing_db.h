#ifndef VORN_DB_TESTING_DB_H_
#define VORN_DB_TESTING_DB_H_

// Test support: a scratch Firebird database created with the embedded
// engine in a temporary folder and removed afterwards.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "db/db_connection.h"
#include "db/db_sql.h"
#include "db/fb_status.h"

namespace vorn::db::testing {

// The Firebird server the remote-mode tests run against: the test command
// starts one and names it in VORN_TEST_FB_SERVER; "" when none is named.
[[nodiscard]] inline std::string TestServer() {
  const char* named = std::getenv("VORN_TEST_FB_SERVER");
  return named != nullptr ? named : "";
}

// Whether a missing test server is a fault rather than a reason to skip:
// under CI the remote half must run.
[[nodiscard]] inline bool TestServerRequired() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// In a fixture's SetUp: the test server's name, or a skip (a failure under
// CI) when none is named; the caller returns when the name is empty.
#define VORN_REMOTE_SERVER_OR_SKIP(server)                                              \
  do {                                                                                 \
    (server) = ::vorn::db::testing::TestServer();                                      \
    if ((server).empty()) {                                                            \
      ASSERT_FALSE(::vorn::db::testing::TestServerRequired())                         \
          << "VORN_TEST_FB_SERVER is not set: under CI the remote-mode tests must run"; \
      GTEST_SKIP() << "VORN_TEST_FB_SERVER not set";                                   \
    }                                                                                  \
  } while (false)

// Ends the attachment `id` from the server side, through `killer` (another
// attachment to the same database), as an administrator would.
inline void KillAttachment(TDbConnection& killer, std::int64_t id) {
  TDbSQL kill;
  kill.SetConnection(&killer);
  kill.SetSQL(u"delete from mon$attachments where mon$attachment_id = :id");
  kill.ParamByName(u"id").SetValue(Variant::Int64(id));
  kill.Execute();
  killer.Commit();
}

// Runs `sql` and commits it in a transaction of its own straight on `c`'s
// attachment, as another program's DDL reaches the database: nothing in this
// process hears of it. The transaction waits for the locks it needs, as an
// administrator's tool would, though not forever: a lock still held after
// 3 s fails, so that a test meeting one fails instead of hanging. Firebird's
// message, or "" when the statement went through.
inline std::string RunOutside(TDbConnection& c, const char* sql) {
  Firebird::IAttachment* att = c.EnsureAttachment();
  FbStatus st(c.client());
  static constexpr unsigned char kLockTimeoutSeconds = 3;
  static constexpr unsigned char kTpb[] = {
      isc_tpb_version3, isc_tpb_write,        isc_tpb_read_committed, isc_tpb_rec_version,
      isc_tpb_wait,     isc_tpb_lock_timeout, 1,                      kLockTimeoutSeconds};
  Firebird::ITransaction* tr = att->startTransaction(st(), sizeof kTpb, kTpb);
  if (st.failed()) return st.Error().what();
  att->execute(st(), tr, 0, sql, 3, nullptr, nullptr, nullptr, nullptr);
  if (!st.failed()) tr->commit(st());
  if (!st.failed()) return "";
  std::string message = st.Error().what();
  tr->rollback(st());
  return message;
}

class ScratchDatabase {
 public:
  ScratchDatabase() {
    char tmpl[] = "/tmp/vorn_db_test_XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    if (dir == nullptr) std::abort();
    dir_ = dir;
    path_ = dir_ + "/test.fdb";
    TDbConnection creator(Params());
    creator.CreateDatabase();
  }
  ~ScratchDatabase() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  // Embedded attachment parameters; the embedded engine checks no password.
  [[nodiscard]] TDbConnectionParams Params() const {
    TDbConnectionParams p;
    p.client_library = dir_ + "/no-such-libfbclient.so";  // falls back to the system's
    p.database = path_;
    p.user_name = "SYSDBA";
    p.password = "unused";
    return p;
  }
  [[nodiscard]] std::unique_ptr<TDbConnection> Connect() const {
    auto c = std::make_unique<TDbConnection>(Params());
    c->Connect();
    return c;
  }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string path_;
};

}  // namespace vorn::db::testing

#endif  // VORN_DB_TESTING_DB_H_
