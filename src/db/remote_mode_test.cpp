// Runs against a real Firebird server when VORN_TEST_FB_SERVER names one
// (scripts/firebird-server.sh starts it on 127.0.0.1:3050); skipped otherwise,
// and failed under CI.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "db/copy_dataset_to_rpc.h"
#include "db/db_connection.h"
#include "db/db_error.h"
#include "db/db_query.h"
#include "db/db_sql.h"
#include "db/testing_db.h"

namespace vorn::db {
namespace {

// Returns the variable's value, or `fallback` when it is unset or set to the empty string.
std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

// Each test gets a fresh database in its own temporary directory on the server named by the
// environment: SetUp creates the database, TearDown removes the directory.
class RemoteModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // When no server is named the test is skipped here, before dir_ is set, so TearDown returns at
    // once.
    VORN_REMOTE_SERVER_OR_SKIP(server_);
    // mkdtemp replaces the six trailing X's in place, so the buffer must be writable and keep that
    // ending.
    char tmpl[] = "/tmp/vorn_remote_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    TDbConnection creator(Params());
    creator.CreateDatabase();
  }
  void TearDown() override {
    if (dir_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // An empty `password` means the one from VORN_TEST_FB_PASSWORD or its default; the database file
  // is remote.fdb in the test's directory.
  TDbConnectionParams Params(std::string password = "") const {
    TDbConnectionParams p;
    p.server = server_;
    p.database = dir_ + "/remote.fdb";
    p.user_name = "SYSDBA";
    p.password = password.empty() ? Env("VORN_TEST_FB_PASSWORD", "pinecrest") : password;
    return p;
  }

  std::string server_;
  std::string dir_;
};

TEST_F(RemoteModeTest, RunsStatementsAndConvertsRowsOverTheNetwork) {
  TDbConnection c(Params());
  TDbSQL s;
  s.SetConnection(&c);
  s.SetSQL(u"create table t (id integer, name varchar(20), amount numeric(18,2))");
  s.Execute();
  c.Commit();
  s.SetSQL(u"insert into t values (:id, :name, :amount)");
  for (int i = 1; i <= 300; ++i) {
    s.ParamByName(u"id").SetValue(Variant::Int32(i));
    s.ParamByName(u"name").SetAsString(u"Tài sản");
    // For the last row, 300 * 10000 + 5000 gives 3005000, which asCurrency must return unchanged
    // after the round trip.
    s.ParamByName(u"amount").SetValue(Variant::Currency(i * 10000LL + 5000));
    s.Execute();
  }
  c.Commit();

  TDbQuery q;
  q.SetConnection(&c);
  q.SetSQL(u"select * from t order by id");
  q.Open();
  TRpcDataSet ds;
  CopyDataSetToRpc(q, ds, true, true);
  ASSERT_EQ(ds.RowCount(), 300);
  // Rows count from zero, so row 299 is the last of 300 and, ordered by id, holds id 300.
  ds.SetRow(299);
  EXPECT_EQ(ds.asInteger(u"ID"), 300);
  EXPECT_EQ(ds.asText(u"NAME"), u"Tài sản");
  EXPECT_EQ(ds.asCurrency(u"AMOUNT"), 3005000);
}

TEST_F(RemoteModeTest, AWrongPasswordKeepsFirebirdsMessage) {
  TDbConnection c(Params("not-the-password"));
  try {
    c.Connect();
    FAIL() << "attached with a wrong password";
  } catch (const EDbError& e) {
    // The message must keep Firebird's wording about the password yet must not echo the password
    // that was tried.
    EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("not-the-password"), std::string::npos);
  }
}

TEST_F(RemoteModeTest, AKilledRemoteAttachmentIsReportedLost) {
  TDbConnection victim(Params());
  TDbQuery q;
  q.SetConnection(&victim);
  // current_connection gives this attachment's id, which the second connection needs in order to
  // end it.
  q.SetSQL(u"select current_connection from rdb$database");
  q.Open();
  const std::int64_t id = q.Fields(0).AsLargeInt();
  q.Close();
  victim.Commit();

  TDbConnection killer(Params());
  testing::KillAttachment(killer, id);

  // The first use after the kill must fail and leave the connection marked lost; after Disconnect,
  // the next Open is expected to run on a new attachment with a different id.
  EXPECT_THROW(q.Open(), EDbError);
  EXPECT_TRUE(victim.ConnectionLost());
  victim.Disconnect();
  q.Open();
  EXPECT_NE(q.Fields(0).AsLargeInt(), id);
}

}  // namespace
}  // namespace vorn::db
