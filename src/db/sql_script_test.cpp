/*
 * Tests for the SQL script splitter and runner. The first test compares SplitSqlScript's output
 * with expected statement lists, case by case. The second runs scripts on a scratch database, then
 * checks the data they left and the error a failing script throws.
 */
#include "db/sql_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/db_error.h"
#include "db/db_query.h"
#include "db/testing_db.h"

namespace vorn::db {
namespace {

// Each case's name goes to SCOPED_TRACE, so a failure names the case it came from. The SET TERM
// lines yield no statements of their own, and the procedure body keeps its inner ";" because "^"
// is the terminator there.
TEST(SqlScriptTest, SplitsOnTheCurrentTerminatorOnly) {
  const struct {
    const char* what;
    const char* script;
    std::vector<std::string> statements;
  } cases[] = {
      {"two statements", "create table a (x int);\n insert into a values (1);",
       {"create table a (x int)", "insert into a values (1)"}},
      {"last without terminator", "select 1 from rdb$database", {"select 1 from rdb$database"}},
      {"terminators in literals and comments",
       "insert into a values ('x;y'); -- c;d\n/* e;f */ select \"g;h\" from a;",
       {"insert into a values ('x;y')", "-- c;d\n/* e;f */ select \"g;h\" from a"}},
      {"comment-only pieces dropped", "-- only a comment;\n;;", {}},
      {"set term", "SET TERM ^ ;\ncreate procedure p as begin x = 1; end^\nset term ; ^\nselect 1;",
       {"create procedure p as begin x = 1; end", "select 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SplitSqlScript(c.script), c.statements);
  }
}

// The procedure inserts 41 and the last insert adds 1. A sum of 42 shows that every statement ran
// and that the procedure could use the table created before it.
TEST(SqlScriptTest, RunsEveryStatementAndNamesTheOneThatFails) {
  testing::ScratchDatabase db;
  auto conn = db.Connect();
  RunSqlScript(*conn,
               "create table a (x integer);\n"
               "set term ^ ;\n"
               "create procedure p (v integer) as begin insert into a values (:v); end^\n"
               "set term ; ^\n"
               "execute procedure p 41;\ninsert into a values (1);");
  TDbQuery q;
  q.SetConnection(conn.get());
  q.SetSQL(u"select sum(x) from a");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsInteger(), 42);
  q.Close();
  try {
    RunSqlScript(*conn, "insert into a values (2);\ninsert into nowhere values (1);");
    FAIL() << "a broken script ran";
  } catch (const EDbError& e) {
    // Passing 0 to rfind tests that the message starts with this prefix. The failing insert is the
    // second statement, counted from 1.
    EXPECT_EQ(std::string(e.what()).rfind("Statement 2 of the script failed:\r\n", 0), 0u)
        << e.what();
  }
}

}  // namespace
}  // namespace vorn::db
