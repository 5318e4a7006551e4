#include "db/statement_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "db/db_connection.h"
#include "db/db_error.h"
#include "db/db_query.h"
#include "db/db_sql.h"
#include "db/db_text.h"
#include "db/testing_db.h"

namespace vorn::db {
namespace {

using testing::ScratchDatabase;

// One scratch database for the suite; each test works on tables and
// sequences of its own.
class StatementCacheTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { db_ = new ScratchDatabase(); }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }

  void SetUp() override { conn_ = db_->Connect(); }

  static void Run(TDbConnection& c, std::u16string_view sql) {
    TDbSQL s;
    s.SetConnection(&c);
    s.SetSQL(sql);
    s.Execute();
  }
  // Runs DDL on a connection of its own and commits it.
  static void Ddl(std::u16string_view sql) {
    auto c = db_->Connect();
    Run(*c, sql);
    c->Commit();
  }
  // DDL as another program would run it: the schema epoch doesn't hear of
  // it.
  static std::string DdlWaiting(const char* sql) {
    auto c = db_->Connect();
    return testing::RunOutside(*c, sql);
  }
  // The first column of the single row of `sql`, on a query that is freed
  // afterwards (its statement goes back to the cache when it reuses).
  static std::int64_t Draw(TDbConnection& c, std::u16string_view sql, bool reuse = true) {
    TDbQuery q;
    q.SetUniDirectional(true);
    q.SetReusePrepared(reuse);
    q.SetConnection(&c);
    q.SetSQL(sql);
    q.ExecuteSingleton();
    return q.Fields(0).AsLargeInt();
  }
  // Statements of `c`'s attachment that the server holds, with this text.
  static std::int64_t ServerStatements(TDbConnection& c, std::u16string_view like) {
    const std::int64_t id = Draw(c, u"select current_connection from rdb$database", false);
    auto monitor = db_->Connect();
    TDbQuery q;
    q.SetConnection(monitor.get());
    q.SetSQL(
        u"select count(*) from mon$statements where mon$attachment_id = :id"
        u" and mon$sql_text like :text");
    q.ParamByName(u"id").SetValue(Variant::Int64(id));
    q.ParamByName(u"text").SetAsString(like);
    q.Open();
    return q.Fields(0).AsLargeInt();
  }

  static ScratchDatabase* db_;
  std::unique_ptr<TDbConnection> conn_;
};

ScratchDatabase* StatementCacheTest::db_ = nullptr;

TEST_F(StatementCacheTest, OnlyStatementsThatAskAreKeptAndReused) {
  Ddl(u"create sequence reuse_seq");
  const std::u16string draw = u"select next value for reuse_seq from rdb$database";
  struct Step {
    const char* what;
    bool reuse;
    std::uint64_t prepares;  // prepared on Firebird by this step
    std::size_t kept;        // kept by the connection afterwards
  };
  const Step steps[] = {
      {"first use prepares and keeps", true, 1, 1},
      {"second use reuses", true, 0, 1},
      {"and again", true, 0, 1},
      {"a query that does not ask prepares its own and keeps nothing", false, 1, 1},
      {"the kept one is still there", true, 0, 1},
  };
  std::int64_t expected = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const std::uint64_t before = conn_->PrepareCount();
    EXPECT_EQ(Draw(*conn_, draw, s.reuse), ++expected);
    EXPECT_EQ(conn_->PrepareCount() - before, s.prepares);
    EXPECT_EQ(conn_->CachedStatementCount(), s.kept);
  }

  // Another connection keeps its own.
  auto other = db_->Connect();
  EXPECT_EQ(Draw(*other, draw), ++expected);
  EXPECT_EQ(other->PrepareCount(), 1u);
}

TEST_F(StatementCacheTest, AStatementIsLentToOneQueryAtATime) {
  const std::u16string text = u"select 41 + 1 from rdb$database";
  TDbQuery a;
  TDbQuery b;
  for (TDbQuery* q : {&a, &b}) {
    q->SetReusePrepared(true);
    q->SetConnection(conn_.get());
    q->SetSQL(text);
  }
  a.ExecuteSingleton();
  b.ExecuteSingleton();  // a still holds the first: b prepares one of its own
  EXPECT_EQ(conn_->PrepareCount(), 2u);
  EXPECT_EQ(a.Fields(0).AsInteger(), 42);
  EXPECT_EQ(b.Fields(0).AsInteger(), 42);
  a.Unprepare();
  b.Unprepare();
  // One is kept, the second copy freed on the server.
  EXPECT_EQ(conn_->CachedStatementCount(), 1u);
  EXPECT_EQ(ServerStatements(*conn_, u"select 41 + 1 %"), 1);
}

TEST_F(StatementCacheTest, TheLeastRecentlyUsedGoesAndIsFreed) {
  auto text = [](std::size_t i) {
    return u"select " + DbTextToUtf16(std::to_string(i)) + u" from rdb$database";
  };
  const std::size_t capacity = StatementCache::kDefaultCapacity;
  for (std::size_t i = 0; i <= capacity; ++i) EXPECT_EQ(Draw(*conn_, text(i)), std::int64_t(i));
  EXPECT_EQ(conn_->CachedStatementCount(), capacity);
  EXPECT_EQ(ServerStatements(*conn_, u"select % from rdb$database"), std::int64_t(capacity));

  const std::uint64_t before = conn_->PrepareCount();
  EXPECT_EQ(Draw(*conn_, text(1)), 1);  // the oldest still kept
  EXPECT_EQ(conn_->PrepareCount(), before);
  EXPECT_EQ(Draw(*conn_, text(0)), 0);  // dropped when the last one came
  EXPECT_EQ(conn_->PrepareCount(), before + 1);
  EXPECT_EQ(Draw(*conn_, text(1)), 1);  // used just now: not the one that went
  EXPECT_EQ(conn_->PrepareCount(), before + 1);
  EXPECT_EQ(Draw(*conn_, text(2)), 2);  // this one went for text(0)
  EXPECT_EQ(conn_->PrepareCount(), before + 2);
}

TEST_F(StatementCacheTest, KeptStatementsGoWithTheirAttachment) {
  const std::u16string text = u"select current_connection from rdb$database";
  struct Case {
    const char* what;
    std::function<void(TDbConnection&)> end;
  };
  const Case cases[] = {
      {"closed (as by the pool's idle clean-up)", [](TDbConnection& c) { c.Disconnect(); }},
      {"reconnected", [](TDbConnection& c) {
         c.Disconnect();
         c.Connect();
       }},
      {"killed by the server", [&](TDbConnection& c) {
         testing::KillAttachment(*db_->Connect(), Draw(c, text));
         EXPECT_THROW((void)Draw(c, text), EDbError);
         EXPECT_TRUE(c.ConnectionLost());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto conn = db_->Connect();
    const std::int64_t first = Draw(*conn, text);
    ASSERT_EQ(conn->CachedStatementCount(), 1u);
    c.end(*conn);
    EXPECT_EQ(conn->CachedStatementCount(), 0u);
    if (conn->ConnectionLost()) conn->Disconnect();
    const std::uint64_t before = conn->PrepareCount();
    EXPECT_NE(Draw(*conn, text), first) << "a new attachment answers";
    EXPECT_EQ(conn->PrepareCount(), before + 1);
  }
}

TEST_F(StatementCacheTest, DdlIsBlockedOnlyByKeptStatements) {
  for (bool reuse : {false, true}) {
    SCOPED_TRACE(reuse ? "kept" : "not kept");
    Ddl(u"create table ddl_target (id integer)");
    auto user = db_->Connect();
    EXPECT_EQ(Draw(*user, u"select count(*) from ddl_target", reuse), 0);
    // As "select" does: a transaction that read the table locks it as well.
    user->Commit();
    const std::string error = DdlWaiting("drop table ddl_target");
    if (!reuse) {
      EXPECT_EQ(error, "");
      continue;
    }
    EXPECT_NE(error.find("object TABLE \"DDL_TARGET\" is in use"), std::string::npos) << error;
    user->Disconnect();  // frees what it kept
    EXPECT_EQ(DdlWaiting("drop table ddl_target"), "");
  }
}

TEST_F(StatementCacheTest, SchemaChangesMakeKeptStatementsPrepareAfresh) {
  Ddl(u"create sequence epoch_seq");
  const std::u16string draw = u"select next value for epoch_seq from rdb$database";
  EXPECT_EQ(Draw(*conn_, draw), 1);
  EXPECT_EQ(Draw(*conn_, draw), 2);

  // Dropped and made anew: a statement kept from before would go on drawing
  // from the dropped sequence.
  Ddl(u"drop sequence epoch_seq");
  Ddl(u"create sequence epoch_seq");
  EXPECT_EQ(Draw(*conn_, draw), 1);
  EXPECT_EQ(Draw(*conn_, draw), 2);

  // The same, rolled back: a fresh prepare meanwhile already finds the new
  // sequence, and must not stay with it.
  auto admin = db_->Connect();
  Run(*admin, u"drop sequence epoch_seq");
  Run(*admin, u"create sequence epoch_seq");
  (void)Draw(*conn_, draw);
  admin->Rollback();
  EXPECT_EQ(Draw(*conn_, draw), 3);

  Ddl(u"alter sequence epoch_seq restart with 10");
  EXPECT_EQ(Draw(*conn_, draw), 11);
}

TEST_F(StatementCacheTest, AStampStaysWithTheKeptStatementUntilItIsDiscarded) {
  // Runs the statement on a query of its own and returns the stamp it found;
  // then stamps `next` on it, or discards it.
  auto run = [&](std::optional<std::int64_t> next) {
    TDbQuery q;
    q.SetUniDirectional(true);
    q.SetReusePrepared(true);
    q.SetConnection(conn_.get());
    q.SetSQL(u"select 1 from rdb$database");
    q.ExecuteSingleton();
    const std::optional<std::int64_t> found = q.PreparedStamp();
    if (next) {
      q.SetPreparedStamp(*next);
    } else {
      q.DiscardPrepared();
      EXPECT_FALSE(q.Prepared());
      EXPECT_EQ(q.PreparedStamp(), std::nullopt);
    }
    return found;
  };
  const std::uint64_t prepares = conn_->PrepareCount();
  EXPECT_EQ(run(7), std::nullopt);  // prepared afresh
  EXPECT_EQ(run(8), 7);             // lent, stamp and all
  EXPECT_EQ(run(std::nullopt), 8);
  EXPECT_EQ(run(9), std::nullopt);  // the discarded one was not kept
  EXPECT_EQ(conn_->PrepareCount(), prepares + 2);
}

TEST_F(StatementCacheTest, ExecuteSingletonReadsTheOneRow) {
  Ddl(u"create table single_rows (id integer, name varchar(10))");
  Run(*conn_, u"insert into single_rows values (1, 'one')");
  Run(*conn_, u"insert into single_rows values (2, 'two')");
  struct Case {
    std::u16string sql;
    bool has_row;
    std::u16string value;  // of the first field
    std::string error;     // the whole message; empty when it runs
  };
  const Case cases[] = {
      {u"select name, id from single_rows where id = 2", true, u"two", ""},
      {u"select name from single_rows where id = 3", false, u"", ""},
      {u"select id from single_rows", false, u"", "multiple rows in singleton select"},
      {u"select 1 / (id - 1) from single_rows where id = 1", false, u"",
       "arithmetic exception, numeric overflow, or string truncation\r\n"
       "Integer divide by zero.  The code attempted to divide an integer value by an integer "
       "divisor of zero."},
      {u"update single_rows set name = name where id = 1", false, u"",
       "The statement returns no result set"},
      {u"update single_rows set name = 'uno' where id = 1 returning name", true, u"uno", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToDbText(c.sql));
    for (int round = 0; round < 2; ++round) {  // the second with the kept statement
      const std::size_t kept = conn_->CachedStatementCount();
      {
        TDbQuery q;
        q.SetReusePrepared(true);
        q.SetConnection(conn_.get());
        q.SetSQL(c.sql);
        if (!c.error.empty()) {
          try {
            q.ExecuteSingleton();
            FAIL() << "no error";
          } catch (const EDbError& e) {
            EXPECT_EQ(e.what(), c.error);
          }
          EXPECT_FALSE(q.Active());
        } else {
          q.ExecuteSingleton();
          EXPECT_TRUE(q.Active());
          EXPECT_EQ(q.Eof(), !c.has_row);
          EXPECT_EQ(q.Fields(0).IsNull(), !c.has_row);
          EXPECT_EQ(q.Fields(0).AsString(), c.value);
          q.Next();
          EXPECT_TRUE(q.Eof());
        }
      }
      // A statement that failed is not kept.
      EXPECT_EQ(conn_->CachedStatementCount(), c.error.empty() && round == 0 ? kept + 1 : kept);
    }
  }
}

}  // namespace
}  // namespace vorn::db
