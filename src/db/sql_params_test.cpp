/*
 * Checks ParseSqlParams against a table of statements, each paired with the rewritten text and the
 * name list expected; SCOPED_TRACE tags any failure with the case's label, so one loop covers
 * every case.
 */
#include "db/sql_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::db {
namespace {

// One row of the table: a label, the UTF-16 input, the expected UTF-8 text and the expected names
// in marker order.
struct Case {
  const char* what;
  std::u16string sql;
  std::string text;
  std::vector<std::u16string> names;
};

TEST(ParseSqlParamsTest, FindsNamesOutsideQuotesAndComments) {
  // The cases cover colons inside quotes and comments, unterminated comments, existing `?`
  // markers, non-ASCII names and statement kinds: routine bodies keep their `:b`, while an EXECUTE
  // BLOCK has only the `:p` before AS rewritten.
  const Case cases[] = {
      {"plain", u"select * from t where a = :a", "select * from t where a = ?", {u"a"}},
      {"repeated name", u"select :x, :Y from t where b = :X", "select ?, ? from t where b = ?",
       {u"x", u"Y", u"X"}},
      {"digits, underscore and dollar", u"where a=:p_1$b and b=:2", "where a=? and b=?",
       {u"p_1$b", u"2"}},
      {"colon in a literal", u"select ':no' from t where t = '10:30'",
       "select ':no' from t where t = '10:30'", {}},
      {"doubled quote inside a literal", u"select 'it''s :no', :yes from t",
       "select 'it''s :no', ? from t", {u"yes"}},
      {"quoted identifier", u"select \"a:b\" from t where c = :c",
       "select \"a:b\" from t where c = ?", {u"c"}},
      {"line comment", u"select 1 -- :no\nfrom t where a = :a", "select 1 -- :no\nfrom t where a = ?",
       {u"a"}},
      {"block comment", u"select /* :no */ :a from t", "select /* :no */ ? from t", {u"a"}},
      {"unterminated comment keeps the rest", u"select :a /* :b", "select ? /* :b", {u"a"}},
      {"lone colon", u"select a : b", "select a : b", {}},
      {"positional marker", u"select ? , :a", "select ? , ?", {u"", u"a"}},
      {"non-ASCII text around", u"select 'Phòng' , :tên", "select 'Phòng' , ?", {u"tên"}},
      {"procedure body left alone",
       u"create or alter procedure p (a int) as declare x int; begin x = :a; end",
       "create or alter procedure p (a int) as declare x int; begin x = :a; end", {}},
      {"trigger body left alone", u"CREATE TRIGGER t FOR x BEFORE INSERT AS BEGIN new.a = :b; END",
       "CREATE TRIGGER t FOR x BEFORE INSERT AS BEGIN new.a = :b; END", {}},
      {"execute block: header only",
       u"execute block (p int = :p) returns (r int) as begin r = :p; suspend; end",
       "execute block (p int = ?) returns (r int) as begin r = :p; suspend; end", {u"p"}},
      {"create table is plain", u"create table t (a int default 0) -- :x", "create table t (a int default 0) -- :x",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParsedSql parsed = ParseSqlParams(c.sql);
    // Names are compared with their case as written, so `:Y` and `:X` must come back unchanged and
    // a repeated `:x`/`:X` gives two entries.
    EXPECT_EQ(parsed.text, c.text);
    EXPECT_EQ(parsed.names, c.names);
  }
}

}  // namespace
}  // namespace vorn::db
