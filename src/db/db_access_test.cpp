/*
 * Exercises the database access layer against a scratch Firebird database: connections, queries,
 * plain statements, stored procedures and separate transactions. One fixture builds the shared
 * schema once per suite and gives each test a fresh connection. Tests insert their own rows
 * through the default transaction and roll back at the end, so counts in other tests stay
 * unaffected. Failures are checked through EDbError's text, which carries the server's messages,
 * and through its connection-lost flag. The last test stands apart from the fixture, with its own
 * database and a watchdog on a detaching thread.
 */
#include <gtest/gtest.h>

#include <ibase.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "db/db_connection.h"
#include "db/db_error.h"
#include "db/db_query.h"
#include "db/db_sql.h"
#include "db/db_stored_proc.h"
#include "db/db_text.h"
#include "db/db_transaction.h"
#include "db/testing_db.h"

namespace vorn::db {
namespace {

using testing::ScratchDatabase;

// One scratch database for the suite; each test works on its own tables or
// rows, so the order of tests does not matter.
class DbAccessTest : public ::testing::Test {
 protected:
  // Builds the schema every test shares: one table with a column of each kind, a keyed people
  // table, an unkeyed log table, and a procedure that appends to that log and returns the new row
  // count.
  static void SetUpTestSuite() {
    db_ = new ScratchDatabase();
    // Connect hands back an owning pointer (SetUp stores the same result in a unique_ptr), so this
    // attachment closes when the function returns.
    auto c = db_->Connect();
    const char16_t* ddl[] = {
        u"create table kinds (id integer not null primary key, i integer, s smallint, b bigint,"
        u" n2 numeric(18,2), n4 numeric(9,4), n6 numeric(18,6), d double precision, f float,"
        u" dt date, tm time, ts timestamp, bo boolean, c5 char(5), v20 varchar(20),"
        u" o4 char(4) character set octets, vo8 varchar(8) character set octets,"
        u" mt blob sub_type text, mb blob sub_type binary, arr integer[3])",
        u"create table people (id integer not null primary key, name varchar(40))",
        u"create table log_rows (id integer, note varchar(40))",
        u"create procedure add_log (p_id integer, p_note varchar(40)) returns (total integer) as"
        u" begin insert into log_rows values (:p_id, :p_note);"
        u" select count(*) from log_rows into :total; end",
    };
    // Each DDL statement is committed before the next one runs, so add_log, whose body inserts
    // into log_rows, is created only after log_rows is committed.
    for (const char16_t* sql : ddl) {
      TDbSQL s;
      s.SetConnection(c.get());
      s.SetSQL(sql);
      s.Execute();
      c->Commit();
    }
  }
  // Each fixture instance, and the conn_ it owns, is destroyed after its own test, so no test
  // connection is still open when the scratch database is deleted here.
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }

  // Every test gets its own attachment. Run never commits on it, so a test's rows stay inside its
  // own transaction until it commits or rolls back.
  void SetUp() override { conn_ = db_->Connect(); }

  // Executes one statement on the test's connection without committing; the default transaction
  // starts on demand, as DefaultTransactionStartsWhenNeeded checks.
  void Run(std::u16string_view sql) {
    TDbSQL s;
    s.SetConnection(conn_.get());
    s.SetSQL(sql);
    s.Execute();
  }

  // Shared by all tests, which also use it to open extra connections; it is null outside the
  // suite's lifetime.
  static ScratchDatabase* db_;
  std::unique_ptr<TDbConnection> conn_;
};

ScratchDatabase* DbAccessTest::db_ = nullptr;

// A connection pointed at a file that does not exist must fail in Connect. The message must name
// the file, carry no class-name prefix, have at least one status code, and not be flagged as a
// lost connection.
TEST_F(DbAccessTest, ConnectErrorsKeepFirebirdsText) {
  TDbConnectionParams p = db_->Params();
  p.database = db_->dir() + "/missing.fdb";
  TDbConnection c(p);
  try {
    c.Connect();
    FAIL() << "connected to a missing file";
  } catch (const EDbError& e) {
    EXPECT_STREQ(e.ClassName(), "EDbError");
    EXPECT_NE(std::string(e.what()).find("missing.fdb"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("EDbError"), std::string::npos);
    EXPECT_FALSE(e.codes().empty());
    EXPECT_FALSE(e.IsConnectionLost());
  }
  // A failed Connect leaves the connection marked as disconnected.
  EXPECT_FALSE(c.Connected());
}

TEST_F(DbAccessTest, StatementErrorsKeepEveryLineOfFirebirdsText) {
  TDbQuery q;
  q.SetConnection(conn_.get());
  q.SetSQL(u"select nonsense from");
  try {
    q.Open();
    FAIL() << "a broken statement opened";
  } catch (const EDbError& e) {
    // The server's status lines are joined with CRLF: the text starts with the first line, later
    // lines follow a CRLF, and nothing trails the last line.
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("Dynamic SQL Error\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("\r\nSQL error code = -104"), std::string::npos) << text;
    // Searching from the last index looks only at the final character, so this checks that the
    // text does not end with a line feed.
    EXPECT_EQ(text.find('\n', text.size() - 1), std::string::npos) << "no trailing line break";
    EXPECT_FALSE(e.IsConnectionLost());
  }

  // The first insert succeeds and the second hits the primary key on id 900 in the same open
  // transaction. The Rollback at the end removes the first row, so no later test sees it.
  Run(u"insert into people values (900, 'first')");
  try {
    Run(u"insert into people values (900, 'second')");
    FAIL() << "a duplicate key was accepted";
  } catch (const EDbError& e) {
    EXPECT_NE(std::string(e.what()).find("violation of PRIMARY or UNIQUE KEY constraint"),
              std::string::npos)
        << e.what();
  }
  conn_->Rollback();
}

TEST_F(DbAccessTest, NamedParametersBindOncePerNameWhateverTheCase) {
  Run(u"insert into people values (1, 'Ann')");
  Run(u"insert into people values (2, 'Bob')");
  TDbQuery q;
  q.SetConnection(conn_.get());
  // Three markers name only two parameters, because :ID and :id are one name. The quoted ':id' and
  // the :comment after -- are not parameters. With id = 1 and Name = Bob, the filter becomes id =
  // 1 or (id = 2 and name = 'Bob'), which matches rows 1 and 2.
  q.SetSQL(u"select id, ':id' as lit from people where id = :ID or (id = :id + 1 and name = :Name)"
           u" -- :comment\n order by id");
  EXPECT_EQ(q.ParamCount(), 2);
  ASSERT_NE(q.FindParam(u"id"), nullptr);
  EXPECT_EQ(q.FindParam(u"iD"), q.FindParam(u"ID"));
  EXPECT_EQ(q.FindParam(u"comment"), nullptr);
  EXPECT_EQ(q.FindParam(u"lit"), nullptr);
  // ParamByName throws for an unknown name, whereas FindParam returns null.
  EXPECT_THROW((void)q.ParamByName(u"nope"), EDbError);
  q.Prepare();
  q.ParamByName(u"id").SetValue(Variant::Int32(1));
  q.ParamByName(u"NAME").SetAsString(u"Bob");
  q.Open();
  std::vector<std::int32_t> ids;
  for (; !q.Eof(); q.Next()) {
    ids.push_back(q.FieldByName(u"ID").AsInteger());
    EXPECT_EQ(q.FieldByName(u"lit").AsString(), u":id");
  }
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2}));
  q.Close();

  // An unset parameter is NULL; a later value replaces an earlier one.
  q.ParamByName(u"id").Clear();
  // With id NULL, both id = :ID and id = :id + 1 are unknown, so no row matches and the query
  // opens at Eof.
  q.Open();
  EXPECT_TRUE(q.Eof());
  q.ParamByName(u"id").SetValue(Variant::Int32(1));
  q.ParamByName(u"id").SetValue(Variant::Int32(2));
  // Only the last SetValue counts: the filter becomes id = 2 or (id = 3 and name = 'Bob'), which
  // leaves row 2 alone.
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.Fields(0).AsInteger(), 2);
  conn_->Rollback();
}

// Values sent in one kind arrive in the column's type and read back in the
// field's own kind.
TEST_F(DbAccessTest, ValuesTravelBothWays) {
  // Each case sends a value into one column, then checks what AsVariant and AsString give back.
  struct Case {
    const char* what;
    const char16_t* column;
    Variant sent;
    Variant read;  // AsVariant of the stored value
    std::u16string text;  // AsString
  };
  const std::u16string emoji = u"a\U0001F600b";
  // As these cases show, Currency carries four implied decimals: Currency(125000) reads as 12.5,
  // and Double 12.345 stored in numeric(18,2) comes back as Currency(123500), rounded to 12.35.
  const Case cases[] = {
      {"integer", u"i", Variant::Int32(-42), Variant::Int32(-42), u"-42"},
      {"integer from text", u"i", Variant::UString(u"17"), Variant::Int32(17), u"17"},
      {"integer from 64-bit", u"i", Variant::Int64(7), Variant::Int32(7), u"7"},
      {"smallint", u"s", Variant::Int16(-3), Variant::Int16(-3), u"-3"},
      {"bigint keeps 64 bits", u"b", Variant::Int64(5000000000LL), Variant::Int64(5000000000LL),
       u"5000000000"},
      {"bigint from unsigned 32", u"b", Variant::UInt32(4000000000u), Variant::Int64(4000000000LL),
       u"4000000000"},
      {"numeric(18,2) from currency", u"n2", Variant::Currency(125000), Variant::Currency(125000),
       u"12.5"},
      {"numeric(18,2) from double rounds", u"n2", Variant::Double(12.345),
       Variant::Currency(123500), u"12.35"},
      {"numeric(9,4) negative", u"n4", Variant::Currency(-10001), Variant::Currency(-10001),
       u"-1.0001"},
      {"numeric(18,6) is a float", u"n6", Variant::Double(1.234567), Variant::Double(1.234567),
       u"1.234567"},
      {"double", u"d", Variant::Double(0.1), Variant::Double(0.1), u"0.1"},
      {"float", u"f", Variant::Single(0.5f), Variant::Double(0.5), u"0.5"},
      {"boolean", u"bo", Variant::Boolean(true), Variant::Boolean(true), u"True"},
      {"char drops its padding", u"c5", Variant::UString(u"ab"), Variant::UString(u"ab"), u"ab"},
      {"varchar Vietnamese", u"v20", Variant::UString(u"Phòng Tài chính"),
       Variant::UString(u"Phòng Tài chính"), u"Phòng Tài chính"},
      {"varchar outside the BMP", u"v20", Variant::UString(emoji), Variant::UString(emoji), emoji},
      {"varchar from an 8-bit string", u"v20", Variant::String(u"caf\u00e9"),
       Variant::UString(u"caf\u00e9"), u"caf\u00e9"},
      {"varchar from integer", u"v20", Variant::Int32(7), Variant::UString(u"7"), u"7"},
      {"empty varchar is not null", u"v20", Variant::UString(u""), Variant::UString(u""), u""},
      {"octets char keeps its bytes", u"o4", Variant::String(std::u16string(u"\x01\xff\x00z", 4)),
       Variant::String(std::u16string(u"\x01\xff\x00z", 4)), std::u16string(u"\x01\xff\x00z", 4)},
      {"octets varchar", u"vo8", Variant::String(u"\x80\x81"), Variant::String(u"\x80\x81"),
       u"\x80\x81"},
      {"text blob", u"mt", Variant::UString(u"ghi chú"), Variant::UString(u"ghi chú"),
       u"ghi chú"},
      {"binary blob", u"mb", Variant::String(u"\x00\x01\xfe"), Variant::String(u"\x00\x01\xfe"),
       u"\x00\x01\xfe"},
      {"null", u"v20", Variant::Null(), Variant::Null(), u""},
      {"empty is null", u"i", Variant(), Variant::Null(), u""},
  };
  // Ids from 101 upward give each case its own row in kinds; the Rollback after the loop undoes
  // them all.
  int id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    TDbSQL ins;
    ins.SetConnection(conn_.get());
    // Only the column name is spliced into the SQL text; both values go through parameters.
    ins.SetSQL(u"insert into kinds (id, " + std::u16string(c.column) + u") values (:id, :v)");
    ins.ParamByName(u"id").SetValue(Variant::Int32(id));
    ins.ParamByName(u"v").SetValue(c.sent);
    ASSERT_NO_THROW(ins.Execute());
    EXPECT_EQ(ins.RowsAffected(), 1);

    TDbQuery q;
    q.SetConnection(conn_.get());
    q.SetSQL(u"select " + std::u16string(c.column) + u" from kinds where id = :id");
    q.ParamByName(u"id").SetValue(Variant::Int32(id));
    q.Open();
    ASSERT_FALSE(q.Eof());
    TDbField& f = q.Fields(0);
    EXPECT_EQ(f.AsVariant(), c.read);
    EXPECT_EQ(f.AsString(), c.text);
    // IsNull must agree with the expected variant, which also covers Variant(): it is sent as
    // NULL.
    EXPECT_EQ(f.IsNull(), c.read.IsEmptyOrNull());
  }
  conn_->Rollback();
}

TEST_F(DbAccessTest, DatesAndTimesKeepTheirFraction) {
  struct Case {
    const char* what;
    const char16_t* column;
    double sent;
    double read;
  };
  // Dates are day counts with the time of day as the fraction. So 45000.75 is day 45000 at 18:00:
  // a date column keeps 45000.0 of it and a time column keeps 0.5.
  const Case cases[] = {
      {"timestamp", u"ts", 45000.75, 45000.75},
      {"timestamp before 1899-12-30 counts time forwards", u"ts", -1.25, -1.25},
      {"timestamp at the epoch", u"ts", 0.0, 0.0},
      {"date drops the time", u"dt", 45000.75, 45000.0},
      {"time drops the date", u"tm", 45000.5, 0.5},
  };
  int id = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    TDbSQL ins;
    ins.SetConnection(conn_.get());
    ins.SetSQL(u"insert into kinds (id, " + std::u16string(c.column) + u") values (:id, :v)");
    ins.ParamByName(u"id").SetValue(Variant::Int32(id));
    ins.ParamByName(u"v").SetValue(Variant::Date(c.sent));
    ins.Execute();
    TDbQuery q;
    q.SetConnection(conn_.get());
    // Here the id is written into the SQL text, so the select runs without any parameters.
    q.SetSQL(u"select " + std::u16string(c.column) + u" from kinds where id = " +
             DbTextToUtf16(std::to_string(id)));
    q.Open();
    EXPECT_NEAR(q.Fields(0).AsDateTime(), c.read, 1e-9);
    // Date, time and timestamp columns all read back as a variant of date kind.
    EXPECT_EQ(q.Fields(0).AsVariant().kind(), VarKind::kDate);
  }
  // Text in the database's own form converts too.
  TDbQuery q;
  q.SetConnection(conn_.get());
  // Casting a text parameter to timestamp lets the server parse the string. Day 0 is 1899-12-30,
  // so 1900-01-01 is day 2, and noon adds 0.5, giving 2.5.
  q.SetSQL(u"select cast(:t as timestamp) from rdb$database");
  q.ParamByName(u"t").SetAsString(u"1900-01-01 12:00:00");
  q.Open();
  EXPECT_DOUBLE_EQ(q.Fields(0).AsDateTime(), 2.5);
  conn_->Rollback();
}

TEST_F(DbAccessTest, ParameterValuesTheColumnCannotTakeFailWithFirebirdsText) {
  const struct {
    const char* what;
    const char16_t* column;
    Variant value;
    const char* text_part;
  } cases[] = {
      {"too long", u"v20", Variant::UString(std::u16string(21, u'x')), "string right truncation"},
      {"not a number", u"i", Variant::UString(u"abc"), "conversion error"},
      {"no value type", u"i", Variant::Other(), "unsupported value type"},
  };
  // Every case must fail, so nothing is inserted and id 300 can be reused. The message only has to
  // contain the case's text part.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TDbSQL ins;
    ins.SetConnection(conn_.get());
    ins.SetSQL(u"insert into kinds (id, " + std::u16string(c.column) + u") values (300, :v)");
    ins.ParamByName(u"v").SetValue(c.value);
    try {
      ins.Execute();
      ADD_FAILURE() << "accepted";
    } catch (const EDbError& e) {
      EXPECT_NE(std::string(e.what()).find(c.text_part), std::string::npos) << e.what();
    }
  }
  conn_->Rollback();
}

TEST_F(DbAccessTest, LongTextGoesToBlobsAndBlobsStream) {
  // This is 100000 copies of a letter that takes two bytes in UTF-8, so the text blob holds 200000
  // bytes, which the text stream's Size later confirms.
  std::u16string big(100000, u'ư');
  TDbSQL ins;
  ins.SetConnection(conn_.get());
  ins.SetSQL(u"insert into kinds (id, mt, mb) values (400, :t, :b)");
  ins.ParamByName(u"t").SetAsString(big);
  std::u16string bytes;
  // Byte values cycle through 0..255, so index 255 holds 255 and index 256 wraps back to 0.
  for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char16_t>(i % 256));
  ins.ParamByName(u"b").SetValue(Variant::String(bytes));
  ins.Execute();

  TDbQuery q;
  q.SetConnection(conn_.get());
  q.SetSQL(u"select mt, mb, v20 from kinds where id = 400");
  q.Open();
  EXPECT_EQ(q.FieldByName(u"MT").AsString(), big);
  auto stream = q.FieldByName(u"MB").CreateBlobStream();
  EXPECT_EQ(stream->Size(), 70000u);
  std::string got;
  char chunk[1000];
  // Reads 1000-byte chunks until Read returns 0; 70000 bytes take 70 full reads.
  for (std::size_t n; (n = stream->Read(chunk, sizeof chunk)) > 0;) got.append(chunk, n);
  ASSERT_EQ(got.size(), 70000u);
  EXPECT_EQ(static_cast<unsigned char>(got[255]), 255);
  EXPECT_EQ(static_cast<unsigned char>(got[256]), 0);
  auto text_stream = q.FieldByName(u"MT").CreateBlobStream();
  EXPECT_EQ(text_stream->Size(), big.size() * 2) << "a text blob streams its UTF-8 bytes";
  // A varchar field is not a blob, so asking it for a blob stream throws.
  EXPECT_THROW((void)q.FieldByName(u"V20").CreateBlobStream(), EDbError);
  conn_->Rollback();
}

TEST_F(DbAccessTest, FieldsDescribeTheirColumns) {
  TDbQuery q;
  q.SetConnection(conn_.get());
  // The where 1 = 0 clause returns no rows, so only the column descriptions are checked, together
  // with how fields read when there is no current row.
  q.SetSQL(u"select id, i, s, b, n2, n4, n6, d, f, dt, tm, ts, bo, c5, v20, o4, vo8, mt, mb, arr,"
           u" id as alias_name from kinds where 1 = 0");
  q.Open();
  EXPECT_TRUE(q.Eof());
  // Size is the scale for the two BCD columns and the declared length for character and octet
  // columns. numeric(18,6) is expected as ft_Float, the array column as ft_Unknown, and only id
  // and its alias as Required.
  const struct {
    const char16_t* name;
    TRpcFieldTypes type;
    std::int32_t size;
    bool required;
    bool blob;
  } want[] = {
      {u"ID", ft_Integer, 0, true, false},      {u"I", ft_Integer, 0, false, false},
      {u"S", ft_Smallint, 0, false, false},     {u"B", ft_Largeint, 0, false, false},
      {u"N2", ft_BCD, 2, false, false},         {u"N4", ft_BCD, 4, false, false},
      {u"N6", ft_Float, 0, false, false},       {u"D", ft_Float, 0, false, false},
      {u"F", ft_Float, 0, false, false},        {u"DT", ft_Date, 0, false, false},
      {u"TM", ft_Time, 0, false, false},        {u"TS", ft_DateTime, 0, false, false},
      {u"BO", ft_Boolean, 0, false, false},     {u"C5", ft_FixedWideChar, 5, false, false},
      {u"V20", ft_WideString, 20, false, false}, {u"O4", ft_Bytes, 4, false, false},
      {u"VO8", ft_VarBytes, 8, false, false},   {u"MT", ft_WideMemo, 0, false, true},
      {u"MB", ft_Blob, 0, false, true},         {u"ARR", ft_Unknown, 0, false, false},
      {u"ALIAS_NAME", ft_Integer, 0, true, false},
  };
  ASSERT_EQ(q.FieldCount(), static_cast<int>(std::size(want)));
  for (int i = 0; i < q.FieldCount(); ++i) {
    SCOPED_TRACE(Utf16ToDbText(want[i].name));
    TDbField& f = q.Fields(i);
    EXPECT_EQ(f.FieldName(), want[i].name);
    EXPECT_EQ(f.DataType(), want[i].type);
    EXPECT_EQ(f.Size(), want[i].size);
    EXPECT_EQ(f.Required(), want[i].required);
    EXPECT_EQ(f.IsBlob(), want[i].blob);
    EXPECT_TRUE(f.IsNull()) << "no row: every field reads null";
    EXPECT_EQ(f.AsInteger(), 0);
    EXPECT_EQ(f.AsString(), u"");
  }
}

TEST_F(DbAccessTest, ArrayColumnsReadAsNullAndRepeatedNamesStayApart) {
  Run(u"insert into kinds (id, i) values (500, 5)");
  TDbQuery q;
  q.SetConnection(conn_.get());
  // The self join yields two columns named ID. The second is renamed ID_1, and FieldByName finds
  // it whatever the case.
  q.SetSQL(u"select k.arr, k.id, p.id from kinds k left join kinds p on p.id = k.id"
           u" where k.id = 500");
  q.Open();
  ASSERT_FALSE(q.Eof());
  // The inserted row sets only id and i, and arr reads as null.
  EXPECT_TRUE(q.FieldByName(u"ARR").IsNull());
  EXPECT_EQ(q.Fields(1).FieldName(), u"ID");
  EXPECT_EQ(q.Fields(2).FieldName(), u"ID_1");
  EXPECT_EQ(q.FieldByName(u"id_1").AsInteger(), 500);
  conn_->Rollback();
}

TEST_F(DbAccessTest, CachedQueriesGoBackAndLocate) {
  // Inserts five rows, 601 to 605, named N1 to N5.
  for (int i = 1; i <= 5; ++i) {
    Run(u"insert into people values (" + DbTextToUtf16(std::to_string(600 + i)) + u", 'N" +
        DbTextToUtf16(std::to_string(i)) + u"')");
  }
  TDbQuery q;
  q.SetConnection(conn_.get());
  // Casting name to char(10) pads the stored values, and Locate must compare without that padding.
  q.SetSQL(u"select cast(name as char(10)) as name, id from people where id > 600 order by id");
  q.Open();
  // Two Next calls from 601 reach 603; First then goes back through rows already kept.
  q.Next();
  q.Next();
  EXPECT_EQ(q.FieldByName(u"ID").AsInteger(), 603);
  q.First();
  EXPECT_EQ(q.FieldByName(u"ID").AsInteger(), 601);

  // Exact, case-sensitive, on CHAR values without their padding; rows not
  // fetched yet are fetched on the way.
  EXPECT_TRUE(q.Locate(u"NAME", Variant::UString(u"N5")));
  EXPECT_EQ(q.FieldByName(u"ID").AsInteger(), 605);
  EXPECT_TRUE(q.Locate(u"name", Variant::UString(u"N2")));
  EXPECT_EQ(q.FieldByName(u"ID").AsInteger(), 602);
  // Locate compares exactly and by case, so n3 matches nothing.
  EXPECT_FALSE(q.Locate(u"NAME", Variant::UString(u"n3")));
  EXPECT_EQ(q.FieldByName(u"ID").AsInteger(), 602) << "a failed Locate stays put";
  // A 64-bit variant still matches the integer column.
  EXPECT_TRUE(q.Locate(u"ID", Variant::Int64(604)));
  EXPECT_FALSE(q.Eof());

  // The walk stops when Eof turns true, yet the fields still show the last row, 605; a further
  // Next leaves Eof true.
  for (q.First(); !q.Eof(); q.Next()) {
  }
  EXPECT_EQ(q.FieldByName(u"ID").AsInteger(), 605) << "the last row stays current at the end";
  q.Next();
  EXPECT_TRUE(q.Eof());
  conn_->Rollback();
}

TEST_F(DbAccessTest, ACachedQueryReadOnceKeepsNoRowsBehind) {
  for (int i = 1; i <= 4; ++i) {
    Run(u"insert into people values (" + DbTextToUtf16(std::to_string(650 + i)) + u", 'R')");
  }
  TDbQuery q;
  q.SetConnection(conn_.get());
  q.SetSQL(u"select id from people where id > 650 order by id");
  q.Open();
  // Two Next calls and a First come before ReadRestOnce, so rows 651 to 653 are already kept and
  // the walk still sees all four.
  q.Next();
  q.Next();
  q.First();  // rows ahead are kept already: they are walked as they are
  q.ReadRestOnce();
  std::vector<int> ids;
  for (; !q.Eof(); q.Next()) ids.push_back(q.Fields(0).AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{651, 652, 653, 654}));

  // Opening again re-runs the query. This time ReadRestOnce comes before any move, so rows pass
  // without being kept, and First and Locate then throw.
  q.Open();
  q.ReadRestOnce();
  ids.clear();
  for (; !q.Eof(); q.Next()) ids.push_back(q.Fields(0).AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{651, 652, 653, 654}));
  EXPECT_EQ(q.Fields(0).AsInteger(), 654);
  EXPECT_THROW(q.First(), EDbError) << "nothing kept to go back to";
  EXPECT_THROW((void)q.Locate(u"ID", Variant::Int32(651)), EDbError);
  q.Close();
  q.Open();  // a new open keeps rows again
  q.Next();
  // After a fresh Open without ReadRestOnce, going back works again.
  EXPECT_NO_THROW(q.First());
  conn_->Rollback();
}

TEST_F(DbAccessTest, UniDirectionalQueriesOnlyGoForward) {
  for (int i = 1; i <= 3; ++i) {
    Run(u"insert into people values (" + DbTextToUtf16(std::to_string(700 + i)) + u", 'U')");
  }
  TDbQuery q;
  q.SetConnection(conn_.get());
  // The mode is set while the query is closed. Turning it off while open throws; after Close it is
  // accepted again.
  q.SetUniDirectional(true);
  q.SetSQL(u"select id from people where id > 700 order by id");
  q.Open();
  q.First();  // still on the first row: allowed
  std::vector<int> ids;
  for (; !q.Eof(); q.Next()) ids.push_back(q.Fields(0).AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{701, 702, 703}));
  EXPECT_EQ(q.Fields(0).AsInteger(), 703);
  // Once past the first row there is no way back, so First and Locate both throw.
  EXPECT_THROW(q.First(), EDbError);
  EXPECT_THROW((void)q.Locate(u"ID", Variant::Int32(701)), EDbError);
  EXPECT_THROW(q.SetUniDirectional(false), EDbError);
  q.Close();
  q.SetUniDirectional(false);
  conn_->Rollback();
}

TEST_F(DbAccessTest, ExecuteOpensRowsAndRunsTheRest) {
  TDbQuery q;
  q.SetConnection(conn_.get());
  q.SetSQL(u"insert into people values (800, 'E')");
  // Execute on a statement without a result set runs it and leaves the query inactive; on a select
  // it opens the rows instead.
  q.Execute();
  EXPECT_FALSE(q.Active());
  EXPECT_THROW(q.Open(), EDbError) << "an INSERT has no rows to open";

  q.SetSQL(u"select name from people where id = 800");
  q.Execute();
  ASSERT_TRUE(q.Active());
  EXPECT_EQ(q.Fields(0).AsString(), u"E");

  // A statement that answers one row without a cursor.
  q.SetSQL(u"execute procedure add_log 1, 'x'");
  // add_log inserts a log row and returns the running count, so TOTAL is at least 1. The single
  // row gives way to Eof after one Next.
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_GE(q.FieldByName(u"TOTAL").AsInteger(), 1);
  q.Next();
  EXPECT_TRUE(q.Eof());

  // A sequence that does not exist makes Execute fail with an EDbError.
  q.SetSQL(u"SELECT NEXT VALUE FOR no_such_sequence FROM RDB$DATABASE");
  EXPECT_THROW(q.Execute(), EDbError);
  q.SetSQL(u"");
  EXPECT_THROW(q.Execute(), EDbError) << "an empty statement is Firebird's error";
  conn_->Rollback();
}

TEST_F(DbAccessTest, StatementsReportRowsAffected) {
  Run(u"insert into people values (810, 'a')");
  Run(u"insert into people values (811, 'a')");
  TDbSQL s;
  s.SetConnection(conn_.get());
  s.SetSQL(u"update people set name = :n where name = :old");
  // Prepared once and executed twice with new values: the first update changes both rows named a,
  // the second finds none.
  s.Prepare();
  ASSERT_NE(s.FindParam(u"N"), nullptr);
  s.ParamByName(u"n").SetAsString(u"b");
  s.ParamByName(u"old").SetAsString(u"a");
  s.Execute();
  EXPECT_EQ(s.RowsAffected(), 2);
  s.ParamByName(u"old").SetAsString(u"none");
  s.Execute();
  EXPECT_EQ(s.RowsAffected(), 0);
  conn_->Rollback();
}

TEST_F(DbAccessTest, StoredProceduresTakeTheirInputsFromTheCatalogue) {
  TDbStoredProc p;
  p.SetConnection(conn_.get());
  p.SetStoredProcName(u"add_log");  // unquoted names are stored in capitals
  // Prepare reads the procedure's inputs from the catalogue, so ParamCount is 2 and the output
  // TOTAL is not among them.
  p.Prepare();
  EXPECT_EQ(p.ParamCount(), 2);
  ASSERT_NE(p.FindParam(u"p_note"), nullptr);
  EXPECT_EQ(p.FindParam(u"TOTAL"), nullptr) << "outputs are not parameters";
  p.ParamByName(u"P_ID").SetValue(Variant::Int32(42));
  p.ParamByName(u"P_NOTE").SetAsString(u"from proc");
  p.Execute();

  TDbStoredProc unprepared;  // runs with NULL inputs
  unprepared.SetConnection(conn_.get());
  unprepared.SetStoredProcName(u"ADD_LOG");
  unprepared.Execute();

  TDbQuery q;
  q.SetConnection(conn_.get());
  // Counts the row written by the prepared call and the one written with NULL inputs. Both exist
  // only in this still-open transaction.
  q.SetSQL(u"select count(*) from log_rows where (id = 42 and note = 'from proc') or id is null");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsInteger(), 2);

  const struct {
    const char* what;
    const char16_t* name;
  } unknown[] = {{"unknown", u"no_such_proc"}, {"quoted odd name", u"x\"; drop table people; --"}};
  for (const auto& c : unknown) {
    SCOPED_TRACE(c.what);
    TDbStoredProc bad;
    bad.SetConnection(conn_.get());
    bad.SetStoredProcName(c.name);
    try {
      bad.Prepare();
      ADD_FAILURE() << "prepared";
    } catch (const EDbError& e) {
      EXPECT_NE(std::string(e.what()).find("Procedure unknown"), std::string::npos) << e.what();
    }
  }
  conn_->Rollback();
  // After the odd name was tried, the people table must still answer a query.
  TDbQuery still_there;
  still_there.SetConnection(conn_.get());
  still_there.SetSQL(u"select count(*) from people");
  EXPECT_NO_THROW(still_there.Open());
}

TEST_F(DbAccessTest, DefaultTransactionStartsWhenNeeded) {
  auto other = db_->Connect();
  // Counts rows 900 to 999 as another connection sees them. It commits after each count, so the
  // next count starts a new transaction.
  auto count_on = [&](TDbConnection* c) {
    TDbQuery q;
    q.SetConnection(c);
    q.SetSQL(u"select count(*) from people where id between 900 and 999");
    q.Open();
    int n = q.Fields(0).AsInteger();
    q.Close();
    c->Commit();
    return n;
  };
  const int before = count_on(other.get());

  // No transaction is open before Run, which starts the default one itself.
  EXPECT_FALSE(conn_->InTransaction());
  Run(u"insert into people values (901, 't')");
  EXPECT_TRUE(conn_->InTransaction());
  EXPECT_EQ(count_on(other.get()), before) << "not committed yet";
  // CommitRetaining makes 901 visible to the other connection yet keeps the transaction open, so
  // the later Rollback undoes only 902.
  conn_->CommitRetaining();
  EXPECT_TRUE(conn_->InTransaction());
  EXPECT_EQ(count_on(other.get()), before + 1);
  Run(u"insert into people values (902, 't')");
  conn_->Rollback();
  EXPECT_FALSE(conn_->InTransaction());
  EXPECT_EQ(count_on(other.get()), before + 1);

  conn_->StartTransaction();
  // Starting a transaction while one is already running throws.
  EXPECT_THROW(conn_->StartTransaction(), EDbError);
  Run(u"delete from people where id = 901");
  conn_->Commit();
  EXPECT_EQ(count_on(other.get()), before);
  // Commit and Rollback with no open transaction do nothing.
  EXPECT_NO_THROW(conn_->Commit()) << "nothing to commit";
  EXPECT_NO_THROW(conn_->Rollback());
}

TEST_F(DbAccessTest, SeparateTransactionsEndOnTheirOwn) {
  TDbTransaction tr;
  // A transaction with no connection cannot start.
  EXPECT_THROW(tr.StartTransaction(), EDbError) << "no connection";
  tr.AddConnection(conn_.get());
  tr.StartTransaction();
  EXPECT_TRUE(tr.Active());
  EXPECT_FALSE(conn_->InTransaction()) << "apart from the default transaction";
  // Adding the same connection again to the started transaction throws.
  EXPECT_THROW(tr.AddConnection(conn_.get()), EDbError);
  tr.Commit();
  EXPECT_FALSE(tr.Active());
  tr.StartTransaction();
  tr.Rollback();

  // Two databases in one transaction.
  ScratchDatabase second;
  // A second scratch database lets one transaction span two attachments.
  auto c2 = second.Connect();
  TDbTransaction both;
  both.AddConnection(conn_.get());
  both.AddConnection(c2.get());
  both.StartTransaction();
  both.Commit();
  {
    TDbTransaction left_open;
    left_open.AddConnection(c2.get());
    left_open.StartTransaction();
  }  // rolled back here
  // c2 is disconnected before the second scratch database is destroyed at the end of the test.
  c2->Disconnect();
}

TEST_F(DbAccessTest, ReconnectedConnectionsPrepareAgain) {
  TDbQuery q;
  q.SetConnection(conn_.get());
  q.SetSQL(u"select count(*) from rdb$database");
  q.Open();
  q.Close();
  // Close keeps the statement prepared. After Disconnect, the next Open reconnects and prepares it
  // again, and rdb$database's single row gives a count of 1.
  EXPECT_TRUE(q.Prepared());
  conn_->Disconnect();
  EXPECT_FALSE(conn_->Connected());
  q.Open();  // the connection reopens, the statement is prepared anew
  EXPECT_TRUE(conn_->Connected());
  EXPECT_EQ(q.Fields(0).AsInteger(), 1);
}

TEST_F(DbAccessTest, AQueryMayOutliveItsConnection) {
  TDbQuery q;  // shared by calls on different connections, like a module-wide query
  q.SetUniDirectional(true);
  {
    auto first = db_->Connect();
    q.SetConnection(first.get());
    q.SetSQL(u"select 1 from rdb$database");
    q.Open();  // left open when its connection goes
  }
  auto second = db_->Connect();
  q.SetConnection(second.get());
  // Reopening on a new connection must still give a row after the first connection was destroyed
  // with the cursor open.
  q.Open();
  EXPECT_EQ(q.Fields(0).AsInteger(), 1);
  {
    auto third = db_->Connect();
    q.SetConnection(third.get());
    q.Open();
  }  // the query goes after its connection with a cursor open
}

TEST_F(DbAccessTest, AKilledAttachmentIsReportedLost) {
  auto victim = db_->Connect();
  TDbQuery id_query;
  id_query.SetConnection(victim.get());
  // current_connection gives this attachment's id, which KillAttachment then uses from the test's
  // own connection.
  id_query.SetSQL(u"select current_connection from rdb$database");
  id_query.Open();
  const std::int64_t id = id_query.Fields(0).AsLargeInt();
  id_query.Close();
  // The transaction is ended and Ping succeeds, so the attachment is alive before it is killed.
  victim->Commit();
  EXPECT_TRUE(victim->Ping());

  testing::KillAttachment(*conn_, id);

  // The loss is noticed only when a call fails; until then ConnectionLost stays false.
  EXPECT_FALSE(victim->ConnectionLost());
  try {
    id_query.Open();
    FAIL() << "a killed attachment still answered";
  } catch (const EDbError& e) {
    EXPECT_TRUE(e.IsConnectionLost()) << e.what();
  }
  EXPECT_TRUE(victim->ConnectionLost());
  EXPECT_FALSE(victim->Ping());

  // Disconnect followed by Connect gives a fresh attachment: the lost flag clears and the
  // attachment id differs.
  victim->Disconnect();
  victim->Connect();
  EXPECT_FALSE(victim->ConnectionLost());
  id_query.Open();
  EXPECT_NE(id_query.Fields(0).AsLargeInt(), id);
}

// An interrupted call earlier on the thread leaves errno at EINTR, which the
// engine's shared-file code must not read as its own fstat's error.
TEST(DbConnectionTest, AStaleInterruptedCallDoesNotHoldUpTheLastDetach) {
  ScratchDatabase db;
  TDbConnection conn(db.Params());
  conn.Connect();
  std::promise<void> detached;
  // errno is per thread, so setting EINTR inside the detaching thread puts the stale value exactly
  // where Disconnect runs.
  std::thread detacher([&conn, &detached] {
    errno = EINTR;
    conn.Disconnect();
    detached.set_value();
  });
  // Waits at most 30 seconds for the detach to signal completion through the promise.
  if (detached.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    // Nothing stops the engine's loop; ending here beats holding the whole
    // run until its timeout.
    std::fprintf(stderr, "The detach was still going round after 30 s\n");
    std::abort();
  }
  // Joined only after the detach has finished, so the join does not block.
  detacher.join();
  EXPECT_FALSE(conn.Connected());
}

}  // namespace
}  // namespace vorn::db
