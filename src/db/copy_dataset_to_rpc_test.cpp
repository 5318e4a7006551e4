/*
 * Tests CopyDataSetToRpc against a scratch Firebird database and against in-memory fake datasets.
 * Most tests copy the same query twice. The first copy goes into a fresh target, which takes the
 * coded-row path. The second goes through CopyAsObjects, which seeds a row to force the
 * cell-by-cell object path. Both must give the same code and the same cells. The fakes cover what
 * Firebird queries never yield: calculated and lookup fields, graphic headers, stray field types
 * and failing reads.
 */
#include "db/copy_dataset_to_rpc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/db_connection.h"
#include "db/db_error.h"
#include "db/db_query.h"
#include "db/db_sql.h"
#include "db/db_text.h"
#include "db/testing_db.h"
#include "protocol/value/scalar_values.h"
#include "protocol/value/value_test_util.h"

namespace vorn {
namespace {

using db::TDbConnection;
using db::TDbQuery;
using db::TDbSQL;
using testing::Cells;
using testing::ErrorOf;

// One scratch database serves the whole suite; each test opens its own connection.
class CopyDataSetToRpcTest : public ::testing::Test {
 protected:
  // Builds and fills the tables once for all tests. Each CREATE is committed before rows go in,
  // and the rows are committed so later connections see them.
  static void SetUpTestSuite() {
    db_ = new db::testing::ScratchDatabase();
    auto c = db_->Connect();
    TDbSQL s;
    s.SetConnection(c.get());
    s.SetSQL(
        u"create table t (id integer not null, s smallint, b bigint, n2 numeric(18,2),"
        u" n6 numeric(18,6), d double precision, dt date, tm time, ts timestamp, bo boolean,"
        u" c3 char(3), v10 varchar(10), o2 char(2) character set octets,"
        u" vo4 varchar(4) character set octets, mt blob sub_type text, mb blob, arr integer[2])");
    s.Execute();
    c->Commit();
    // This row fills every column but ARR, and its values are checked one by one below.
    s.SetSQL(
        u"insert into t values (1, -2, 9000000000, 12.5, 0.000001, 2.5, '2024-03-01',"
        u" '06:00:00', '1900-01-01 18:00:00', true, 'ab', 'Phòng', x'00ff', x'01', 'chú',"
        u" x'0102', null)");
    s.Execute();
    // This row sets only ID, so every other column reads null.
    s.SetSQL(u"insert into t (id) values (2)");
    s.Execute();
    c->Commit();

    // Every column kind the access layer reads, in rows whose nulls fall
    // first, in the middle, last and everywhere.
    s.SetSQL(
        u"create table kinds (k integer not null, s smallint, i integer, b bigint,"
        u" n0 numeric(18,0), n42 numeric(4,2), n93 numeric(9,3), n184 numeric(18,4),"
        u" n96 numeric(9,6), n186 numeric(18,6), f float, d double precision, dt date, tm time,"
        u" ts timestamp, bo boolean, co char(2) character set octets,"
        u" vo varchar(4) character set octets, c3 char(3), v10 varchar(10),"
        u" mt blob sub_type text, mb blob, arr integer[2])");
    s.Execute();
    c->Commit();
    // Row 2 holds empty strings and empty octets, row 3 nulls in the middle, and row 4 extremes:
    // SMALLINT's largest, the smallest INTEGER and BIGINT, and the first and last dates. Row 5 is
    // null but for K, and row 6 alternates set and null.
    const char16_t* rows[] = {
        u"(1, -2, 7, 9000000000, -12, 12.5, -1.125, 123456789.0001, 0.000001, 1.234567, 0.1,"
        u" 0.142857142857142857, '2024-03-01', '06:00:00.1234', '2020-01-01 10:20:30.4567', true,"
        u" x'00ff', x'3b22', 'ab', 'Ph\u00f2ng \"x\";', 'ch\u00fa', x'0102223b', null)",
        u"(2, null, null, null, null, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, '2000-01-01',"
        u" '23:59:59', '1899-12-30 00:00:00', false, x'0000', x'', '', '', '', x'', null)",
        u"(3, 1, 2, 3, 4, 5, null, null, null, null, null, null, null, null, '2021-06-15 01:02:03', false, x'0101',"
        u" x'02', 'a', 'b', 'c', x'03', null)",
        u"(4, 32767, -2147483648, -9223372036854775808, 0, 0, 0, 0, 0, 0, 0, 0, '0001-01-01',"
        u" '00:00:00', '9999-12-31 23:59:59.999', null, null, null, null, null, null, null, null)",
        u"(5, null, null, null, null, null, null, null, null, null, null, null, null, null, null,"
        u" null, null, null, null, null, null, null, null)",
        u"(6, 1, null, 1, null, 1, null, 1, null, 1, null, 1, null, '12:00:00', null, true, null,"
        u" x'ff', null, 'x', null, x'ff', null)",
    };
    for (const char16_t* row : rows) {
      s.SetSQL(std::u16string(u"insert into kinds values ") + row);
      s.Execute();
    }
    c->Commit();

    // Texts whose bytes are, or only look like, their wire form. Columns in
    // character set NONE come as they were stored, malformed bytes included.
    s.SetSQL(
        u"create table texts (k integer not null, v varchar(200), c char(5),"
        u" n varchar(20) character set none)");
    s.Execute();
    c->Commit();
  }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }
  // A fresh connection per test; every query from Open uses it.
  void SetUp() override { conn_ = db_->Connect(); }

  // The caller owns the opened query, which holds conn_ by raw pointer and so must not outlive
  // this test.
  std::unique_ptr<TDbQuery> Open(std::u16string_view sql) {
    auto q = std::make_unique<TDbQuery>();
    q->SetConnection(conn_.get());
    q->SetSQL(sql);
    q->Open();
    return q;
  }

  // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
  static db::testing::ScratchDatabase* db_;
  std::unique_ptr<TDbConnection> conn_;
};

db::testing::ScratchDatabase* CopyDataSetToRpcTest::db_ = nullptr;

std::string StreamBytes(TRpcDataSet& ds, std::u16string_view name) {
  TRpcMemoryStream* s = ds.asByteStream(name);
  return s == nullptr ? std::string("<none>") : s->bytes();
}

// Copies `source` the way rows are copied into a target that already holds
// rows (as objects, cell by cell), for comparing with a fresh target's copy.
void CopyAsObjects(db::TDbDataSet& source, TRpcDataSet& target) {
  // Fields are defined by hand because RebuildFields would clear the seeded row. Only data fields
  // are defined, matching DataFieldsOnly below.
  for (int i = 0; i < source.FieldCount(); ++i) {
    db::TDbField& f = source.Fields(i);
    if (f.FieldKind() != db::TFieldKind::fkData) continue;
    target.SetField(f.FieldName(), f.DataType(), f.Size(), f.Required());
  }
  // The placeholder makes RowCount() > 0, which sends the copy down its object path.
  target.Append();  // a row already there
  try {
    CopyDataSetToRpc(source, target, false, true);
  } catch (...) {
    target.First();
    target.Delete();
    throw;
  }
  target.First();
  target.Delete();
}

TEST_F(CopyDataSetToRpcTest, EachColumnTypeArrivesAsItsValueType) {
  auto q = Open(u"select * from t order by id");
  TRpcDataSet ds;
  // Both flags are set: fields come from the query, and the target starts empty, as for a fresh
  // result.
  CopyDataSetToRpc(*q, ds, true, true);
  EXPECT_TRUE(q->Eof()) << "the source is left at its end";
  ASSERT_EQ(ds.RowCount(), 2);

  struct Want {
    const char16_t* name;
    TRpcFieldTypes type;
    std::int32_t size;
    bool required;
    TRpcValueTypes value_type;  // of the first row; the second row is all null but ID
  };
  // C3 and V10 have sizes in characters, not bytes. N2 has 2 decimals, so it is ft_BCD of size 2,
  // while N6 with 6 falls to ft_Float. ARR is never read, so its cell is null even in row one.
  const Want want[] = {
      {u"ID", ft_Integer, 0, true, rpc_Integer},
      {u"S", ft_Smallint, 0, false, rpc_Integer},
      {u"B", ft_Largeint, 0, false, rpc_LargeInt},
      {u"N2", ft_BCD, 2, false, rpc_Currency},
      {u"N6", ft_Float, 0, false, rpc_Float},
      {u"D", ft_Float, 0, false, rpc_Float},
      {u"DT", ft_Date, 0, false, rpc_DateTime},
      {u"TM", ft_Time, 0, false, rpc_DateTime},
      {u"TS", ft_DateTime, 0, false, rpc_DateTime},
      {u"BO", ft_Boolean, 0, false, rpc_Boolean},
      {u"C3", ft_FixedWideChar, 3, false, rpc_Text},
      {u"V10", ft_WideString, 10, false, rpc_Text},
      {u"O2", ft_Bytes, 2, false, rpc_String},
      {u"VO4", ft_VarBytes, 4, false, rpc_String},
      {u"MT", ft_WideMemo, 0, false, rpc_ByteStream},
      {u"MB", ft_Blob, 0, false, rpc_ByteStream},
      {u"ARR", ft_Unknown, 0, false, rpc_Null},
  };
  ASSERT_EQ(ds.FieldCount(), static_cast<int>(std::size(want)));
  ds.First();
  for (int i = 0; i < ds.FieldCount(); ++i) {
    const Want& w = want[i];
    SCOPED_TRACE(db::Utf16ToDbText(w.name));
    EXPECT_EQ(ds.FieldName(i), w.name);
    EXPECT_EQ(ds.FieldType(i), w.type);
    EXPECT_EQ(ds.FieldSize(i), w.size);
    EXPECT_EQ(ds.FieldRequired(i), w.required);
    EXPECT_EQ(ds.GetValueType(w.name), w.value_type);
  }
  EXPECT_EQ(ds.asInteger(u"S"), -2);
  EXPECT_EQ(ds.asLargeInt(u"B"), 9000000000LL);
  EXPECT_EQ(ds.asCurrency(u"N2"), 125000) << "12.5 as a currency";
  EXPECT_DOUBLE_EQ(ds.asFloat(u"N6"), 0.000001);
  EXPECT_DOUBLE_EQ(ds.asFloat(u"D"), 2.5);
  // Date-times count days from 1899-12-30: 2024-03-01 is day 45352, 06:00 is 0.25 of a day, and
  // 1900-01-01 18:00 is 2 + 0.75 = 2.75.
  EXPECT_DOUBLE_EQ(ds.asDateTime(u"DT"), 45352.0);
  EXPECT_DOUBLE_EQ(ds.asDateTime(u"TM"), 0.25);
  EXPECT_DOUBLE_EQ(ds.asDateTime(u"TS"), 2.75);
  EXPECT_TRUE(ds.asBoolean(u"BO"));
  EXPECT_EQ(ds.asText(u"C3"), u"ab") << "CHAR without its padding";
  EXPECT_EQ(ds.asText(u"V10"), u"Phòng");
  EXPECT_EQ(ds.asString(u"O2"), std::u16string(u"\x00\xff", 2));
  EXPECT_EQ(ds.asString(u"VO4"), u"\x01");
  EXPECT_EQ(StreamBytes(ds, u"MT"), "ch\xc3\xba") << "a text blob's UTF-8 bytes";
  EXPECT_EQ(StreamBytes(ds, u"MB"), "\x01\x02");

  // The second row was inserted with only ID, so every other cell must be null.
  ds.Next();
  for (const Want& w : want) {
    SCOPED_TRACE(db::Utf16ToDbText(w.name));
    EXPECT_EQ(ds.isNull(w.name), std::u16string_view(w.name) != u"ID");
  }
}

TEST_F(CopyDataSetToRpcTest, AFreshTargetWritesWhatTheCellByCellCopyWrites) {
  const char kColumns[] =
      "select s, i, b, n0, n42, n93, n184, n96, n186, f, d, dt, tm, ts, bo, co, vo, c3, v10, mt,"
      " mb, arr from kinds ";
  struct Case {
    const char* name;
    const char* where;
    int rows;
  };
  // The cases are several rows, one full row, one all-null row and an empty result. A fresh target
  // with no rows stays uncoded.
  const Case cases[] = {
      {"every row: nulls first, in the middle, last, everywhere", "order by k", 6},
      {"a full row", "where k = 1", 1},
      {"an all-null row only", "where k = 5", 1},
      {"no rows", "where k < 0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string sql = db::DbTextToUtf16(std::string(kColumns) + c.where);
    TRpcDataSet coded;
    CopyDataSetToRpc(*Open(sql), coded, true, true);
    TRpcDataSet objects;
    CopyAsObjects(*Open(sql), objects);
    // The seeded target must keep object rows, or the comparison would set the coded path against
    // itself.
    EXPECT_FALSE(objects.RowsCoded());
    ASSERT_EQ(coded.RowCount(), c.rows);
    EXPECT_EQ(coded.RowsCoded(), c.rows > 0);
    EXPECT_EQ(coded.Row(), std::max(c.rows - 1, 0)) << "the last row copied is current, as after Append";
    const std::string code = coded.toCode();
    EXPECT_EQ(code, objects.toCode());
    EXPECT_EQ(Cells(coded), Cells(objects));
  }
}

TEST_F(CopyDataSetToRpcTest, TextsCopiedAsTheyCameMatchTheCellByCellCopy) {
  struct Case {
    const char* name;
    const char16_t* values;  // v, c, n
  };
  // The texts range from plain ASCII through text beyond U+FFFF to malformed bytes stored in
  // character set NONE. The coded copy and the object copy must agree whether or not the bytes are
  // well-formed.
  const Case cases[] = {
      {"ASCII and empty", u"'plain text', '', ''"},
      {"Vietnamese", u"'M\u00e1y t\u00ednh x\u00e1ch tay \u1ea1 \u0110', '\u0110\u00fang ', 'caf\u00e9'"},
      {"beyond U+FFFF", u"'smile \U0001F600 end', '\U0001F600', 'x'"},
      {"longer than a short text",
       u"'" u"\u1ea0\u1ea1 long text with accents past sixty-four units \u00e1\u00e9\u00ed\u00f3\u00fa"
       u" and still more words to make it long enough \u0110\u0111', 'abc  ', 'n'"},
      {"NONE: a cut-off sequence", u"'a', 'b', cast(x'41C3' as varchar(20) character set none)"},
      {"NONE: an overlong form", u"'a', 'b', cast(x'C080' as varchar(20) character set none)"},
      {"NONE: an encoded surrogate", u"'a', 'b', cast(x'EDA080' as varchar(20) character set none)"},
      {"NONE: a stray byte", u"'a', 'b', cast(x'FF41' as varchar(20) character set none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDbSQL s;
    s.SetConnection(conn_.get());
    // The table is emptied before each case, so the select returns only that case's row. Nothing
    // is committed, and the rollback at the end drops it all.
    s.SetSQL(u"delete from texts");
    s.Execute();
    s.SetSQL(std::u16string(u"insert into texts values (1, ") + c.values + u")");
    s.Execute();
    const std::u16string sql = u"select v, c, n from texts";
    TRpcDataSet coded;
    CopyDataSetToRpc(*Open(sql), coded, true, true);
    TRpcDataSet objects;
    CopyAsObjects(*Open(sql), objects);
    ASSERT_EQ(coded.RowCount(), 1);
    EXPECT_EQ(coded.toCode(), objects.toCode());
    EXPECT_EQ(Cells(coded), Cells(objects));
  }
  conn_->Rollback();
}

// Enough rows for many batches of fetched messages, so that a helper thread
// writes most of them while later ones are fetched.
TEST_F(CopyDataSetToRpcTest, ManyRowsWrittenBesideTheFetchMatchTheCellByCellCopy) {
  // A 0..199 sequence is cross joined with itself under a.i < 100, giving 100 × 200 = 20,000 rows
  // numbered k = a.i*200 + b.i + 1. Each case fills the two %s with its amount and q expressions.
  const std::u16string rows =
      u"with recursive d (i) as (select 0 from rdb$database union all select i + 1 from d where i < 199)"
      u" select a.i * 200 + b.i + 1 as k, 'row ' || (a.i * 200 + b.i) as txt, "
      u" cast(a.i * 200 + b.i as double precision) / 7 as f, %s as amount,"
      u" dateadd(a.i * 200 + b.i second to timestamp '2020-01-01 00:00:00') as ts, %s as q"
      u" from d a cross join d b where a.i < 100 order by 1";
  // The first %s is replaced first, so amount must be given before q.
  auto sql = [&](std::u16string_view amount, std::u16string_view q) {
    std::u16string out = rows;
    out.replace(out.find(u"%s"), 2, amount);
    out.replace(out.find(u"%s"), 2, q);
    return out;
  };
  struct Case {
    const char* name;
    std::u16string sql;
    int rows;
  };
  // In the second case the row with a.i*200 + b.i = 14999, the 15,000th row, holds an amount that
  // fails to read. In the third, q divides by zero on that row, so the database itself fails. In
  // both, 14,999 rows come before the failure.
  const Case cases[] = {
      {"20,000 rows", sql(u"cast(b.i as numeric(18,2))", u"1"), 20000},
      {"a cell that cannot be read on row 15,000",
       sql(u"cast(case when a.i * 200 + b.i = 14999 then 9999999999999999.99 else b.i end as numeric(18,2))",
           u"1"),
       14999},
      {"the database failing on row 15,000", sql(u"cast(b.i as numeric(18,2))", u"1 / (a.i * 200 + b.i - 14999)"),
       14999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRpcDataSet coded;
    // ErrorOf gives "no error" when nothing is thrown, which only the full case expects.
    const std::string coded_error = ErrorOf([&] { CopyDataSetToRpc(*Open(c.sql), coded, true, true); });
    TRpcDataSet objects;
    const std::string objects_error = ErrorOf([&] { CopyAsObjects(*Open(c.sql), objects); });
    EXPECT_EQ(coded_error, objects_error);
    EXPECT_EQ(coded_error == "no error", c.rows == 20000) << coded_error;
    // A failing cell leaves its row as far as it got, so the count may pass 14,999, but it must
    // equal the object path's count.
    EXPECT_GE(coded.RowCount(), c.rows);
    EXPECT_EQ(coded.RowCount(), objects.RowCount());
    EXPECT_TRUE(coded.toCode() == objects.toCode());  // too long to print
  }
}

TEST_F(CopyDataSetToRpcTest, RowsCopiedFreshThenChangedMatchTheCellByCellCopy) {
  const std::u16string sql = u"select i, v10, mb, ts from kinds order by k";
  struct Case {
    const char* name;
    std::function<void(TRpcDataSet&)> change;
  };
  // Each change runs on both targets: deleting, inserting before a row, storing over a copied cell
  // and round-tripping through CopyFrom must act the same on coded rows as on object rows.
  const Case cases[] = {
      {"Delete", [](TRpcDataSet& d) { d.SetRow(2); d.Delete(); }},
      {"Insert and store", [](TRpcDataSet& d) { d.SetRow(1); d.Insert(); d.SetAsText(u"V10", u"new"); }},
      {"store over a copied cell", [](TRpcDataSet& d) { d.First(); d.SetAsInteger(u"I", 99); }},
      {"CopyFrom", [](TRpcDataSet& d) {
         TRpcDataSet copy;
         copy.CopyFrom(d);
         d.Clear();
         d.CopyFrom(copy);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRpcDataSet coded;
    CopyDataSetToRpc(*Open(sql), coded, true, true);
    TRpcDataSet objects;
    CopyAsObjects(*Open(sql), objects);
    // CopyAsObjects leaves the current row wherever deleting the placeholder put it. Aligning it
    // with the coded target makes changes that start from the current row hit the same row.
    objects.SetRow(coded.Row());
    c.change(coded);
    c.change(objects);
    EXPECT_EQ(coded.toCode(), objects.toCode());
    EXPECT_EQ(Cells(coded), Cells(objects));
  }
}

TEST_F(CopyDataSetToRpcTest, AnEmptyResultKeepsItsFieldsAndOldContentGoes) {
  TRpcDataSet ds;
  ds.SetField(u"OLD", ft_String, 5, false);
  ds.Append();
  ds.SetAsText(u"OLD", u"x");
  auto q = Open(u"select id, v10 from t where id < 0");
  // RebuildFields drops OLD and its row; with no rows the copy returns after defining ID and V10.
  CopyDataSetToRpc(*q, ds, true, true);
  ASSERT_EQ(ds.FieldCount(), 2);
  EXPECT_EQ(ds.FieldName(0), u"ID");
  EXPECT_EQ(ds.FieldName(1), u"V10");
  EXPECT_EQ(ds.RowCount(), 0);
}

TEST_F(CopyDataSetToRpcTest, RowsJoinATargetThatHoldsRows) {
  TRpcDataSet ds;
  ds.SetField(u"ID", ft_Integer, 0, false);
  ds.SetField(u"V10", ft_WideString, 10, false);
  ds.Append();
  ds.SetAsText(u"V10", u"kept");
  // RebuildFields is false, so the hand-made fields and the row holding "kept" stay, and the
  // copied rows follow as objects.
  CopyDataSetToRpc(*Open(u"select id, v10 from t order by id"), ds, false, true);
  // ROWS=3: the kept row first, with ID null (X=) and V10 "kept", then id 1 with its text, then id
  // 2 with its ID alone.
  EXPECT_EQ(ds.toCode(),
            "DS=2;ID:I,0,F;V10:W,10,F;ROWS=3;AR=2;X=;T=4\"kept\";AR=2;I=1;T=6\"Ph\xC3\xB2ng\";AR=1;I=2;");
  // The last appended row is current.
  EXPECT_EQ(ds.Row(), 2);
}

TEST_F(CopyDataSetToRpcTest, UniDirectionalAndManyRowsKeepTheirOrder) {
  auto q = std::make_unique<TDbQuery>();
  q->SetConnection(conn_.get());
  // A unidirectional query cannot step back, so the copy must read each row once; the union's
  // order 1, 2, 11, 12 must survive.
  q->SetUniDirectional(true);
  q->SetSQL(u"select id from t union all select id + 10 from t order by 1");
  q->Open();
  TRpcDataSet ds;
  CopyDataSetToRpc(*q, ds, true, true);
  std::vector<int> ids;
  for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.asInteger(u"ID"));
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 11, 12}));
}

// A dataset with what Firebird queries never have: calculated fields,
// graphic blobs and broken types.
class FakeField : public db::TDbField {
 public:
  // Every fake cell is non-null, and each accessor returns a fixed value, so a test can tell which
  // accessor the copy used: AsString gives "s", AsWideString "w", and AsVariant INTEGER 7 unless
  // another variant is given.
  FakeField(std::u16string name, TRpcFieldTypes type, db::TFieldKind kind, std::string blob,
            bool graphic_header, Variant variant = Variant::Int32(7))
      : name_(std::move(name)), type_(type), kind_(kind), blob_(std::move(blob)),
        graphic_header_(graphic_header), variant_(std::move(variant)) {}
  const std::u16string& FieldName() const override { return name_; }
  TRpcFieldTypes DataType() const override { return type_; }
  db::TFieldKind FieldKind() const override { return kind_; }
  std::int32_t Size() const override { return 0; }
  bool Required() const override { return false; }
  // Only ft_Graphic and ft_Blob fields are read through a blob stream.
  bool IsBlob() const override { return type_ == ft_Graphic || type_ == ft_Blob; }
  bool GraphicHeader() const override { return graphic_header_; }
  bool IsNull() const override { return false; }
  std::u16string AsString() const override { return u"s"; }
  std::u16string AsWideString() const override { return u"w"; }
  std::int32_t AsInteger() const override { return 1; }
  std::int64_t AsLargeInt() const override { return 1; }
  std::int64_t AsCurrency() const override { return 10000; }
  double AsDateTime() const override { return 1.0; }
  double AsFloat() const override { return 1.0; }
  bool AsBoolean() const override { return true; }
  Variant AsVariant() const override { return variant_; }
  std::unique_ptr<db::TDbBlobStream> CreateBlobStream() const override {
    struct Stream final : db::TDbBlobStream {
      explicit Stream(std::string b) : bytes(std::move(b)) {}
      std::uint64_t Size() override { return bytes.size(); }
      // Reads up to n bytes from pos on and returns 0 once all are read, which ends the copy's
      // read loop.
      std::size_t Read(void* out, std::size_t n) override {
        n = std::min(n, bytes.size() - pos);
        std::memcpy(out, bytes.data() + pos, n);
        pos += n;
        return n;
      }
      std::string bytes;
      std::size_t pos = 0;
    };
    return std::make_unique<Stream>(blob_);
  }

 private:
  std::u16string name_;
  TRpcFieldTypes type_;
  db::TFieldKind kind_;
  std::string blob_;
  bool graphic_header_;
  Variant variant_;
};

class FakeDataSet : public db::TDbDataSet {
 public:
  // Holds `rows` identical rows; fields are looked up by name, ignoring case.
  explicit FakeDataSet(int rows) : rows_(rows) {}
  void Add(std::u16string name, TRpcFieldTypes type,
           db::TFieldKind kind = db::TFieldKind::fkData, std::string blob = {},
           bool graphic_header = false) {
    fields_.push_back(
        std::make_unique<FakeField>(std::move(name), type, kind, std::move(blob), graphic_header));
  }
  // A field whose AsVariant gives `v`.
  void AddVariant(std::u16string name, TRpcFieldTypes type, Variant v) {
    fields_.push_back(std::make_unique<FakeField>(std::move(name), type, db::TFieldKind::fkData,
                                                  std::string(), false, std::move(v)));
  }
  int FieldCount() const override { return static_cast<int>(fields_.size()); }
  db::TDbField& Fields(int i) override { return *fields_[static_cast<std::size_t>(i)]; }
  db::TDbField* FindField(std::u16string_view name) override {
    for (auto& f : fields_) {
      if (db::SameNameIgnoringCase(f->FieldName(), name)) return f.get();
    }
    return nullptr;
  }
  void First() override { row_ = 0; }
  void Next() override {
    // With fail_at_ set, stepping onto that row throws and row_ stays on the row before. A
    // fail_at_ of 3 throws on leaving row 2, after rows 0 to 2 were copied.
    if (fail_at_ >= 0 && row_ + 1 == fail_at_) throw db::EDbError("read failed");
    ++row_;
  }
  bool Eof() const override { return row_ >= rows_; }
  int fail_at_ = -1;

 private:
  int rows_;
  int row_ = 0;
  std::vector<std::unique_ptr<FakeField>> fields_;
};

// Prefixes the header HasGraphicHeader accepts: 01 00 and 00 01, read little-endian as 1 and
// 0x0100, then the body's length in four little-endian bytes, which is 07 00 00 00 for "PNGDATA".
std::string WithHeader(const std::string& body) {
  std::string h("\x01\x00\x00\x01", 4);
  std::uint32_t n = static_cast<std::uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return h + body;
}

TEST(CopyDataSetToRpcFakeTest, CalculatedFieldsStayOutAndGraphicHeadersGo) {
  const std::string picture = "PNGDATA";
  FakeDataSet src(1);
  src.Add(u"DATA", ft_Integer);
  src.Add(u"CALC", ft_Integer, db::TFieldKind::fkCalculated);
  src.Add(u"LOOK", ft_String, db::TFieldKind::fkLookup);
  src.Add(u"PIC", ft_Graphic, db::TFieldKind::fkData, WithHeader(picture), true);
  // BADHEAD claims 9 bytes follow but only "xy" does, so its header stays. SHORT has under 8
  // bytes, NOFLAG lacks the GraphicHeader flag, and PLAINBLOB is ft_Blob. Only PIC loses its
  // header.
  src.Add(u"BADHEAD", ft_Graphic, db::TFieldKind::fkData,
          std::string("\x01\x00\x00\x01\x09\x00\x00\x00xy", 10), true);
  src.Add(u"NOFLAG", ft_Graphic, db::TFieldKind::fkData, WithHeader(picture), false);
  src.Add(u"SHORT", ft_Graphic, db::TFieldKind::fkData, std::string("\x01\x00", 2), true);
  src.Add(u"PLAINBLOB", ft_Blob, db::TFieldKind::fkData, WithHeader(picture), true);
  TRpcDataSet ds;
  CopyDataSetToRpc(src, ds, true, true);
  // Six of eight fields, because CALC is calculated and LOOK is a lookup, neither a data field.
  ASSERT_EQ(ds.FieldCount(), 6);
  EXPECT_EQ(ds.FieldIndex(u"CALC"), -1);
  EXPECT_EQ(ds.FieldIndex(u"LOOK"), -1);
  ds.First();
  // ft_Integer falls in the variant group, so the cell is AsVariant's 7, not AsInteger's 1.
  EXPECT_EQ(ds.asInteger(u"DATA"), 7);
  EXPECT_EQ(StreamBytes(ds, u"PIC"), picture);
  EXPECT_EQ(StreamBytes(ds, u"BADHEAD"), std::string("\x01\x00\x00\x01\x09\x00\x00\x00xy", 10));
  EXPECT_EQ(StreamBytes(ds, u"NOFLAG"), WithHeader(picture));
  EXPECT_EQ(StreamBytes(ds, u"SHORT"), std::string("\x01\x00", 2));
  EXPECT_EQ(StreamBytes(ds, u"PLAINBLOB"), WithHeader(picture));

  // Without DataFieldsOnly every field is defined and copied.
  TRpcDataSet all;
  CopyDataSetToRpc(src, all, true, false);
  EXPECT_EQ(all.FieldCount(), 8);
  all.First();
  EXPECT_EQ(all.asInteger(u"CALC"), 7);
  EXPECT_EQ(all.asString(u"LOOK"), u"w") << "ft_String is text, read as a wide string";
}

TEST(CopyDataSetToRpcFakeTest, GroupsFollowTheFieldType) {
  const struct {
    TRpcFieldTypes type;
    TRpcValueTypes value_type;
  } cases[] = {
      {ft_String, rpc_Text},        {ft_FixedChar, rpc_Text},       {ft_Memo, rpc_Text},
      {ft_Bytes, rpc_String},       {ft_Guid, rpc_String},          {ft_Variant, rpc_String},
      {ft_Currency, rpc_Currency},  {ft_FMTBcd, rpc_Currency},      {ft_TimeStamp, rpc_DateTime},
      {ft_OraTimeStamp, rpc_DateTime}, {ft_Word, rpc_Integer},      {ft_Single, rpc_Integer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    FakeDataSet src(1);
    src.Add(u"F", c.type);
    TRpcDataSet ds;
    CopyDataSetToRpc(src, ds, true, true);
    ds.First();
    EXPECT_EQ(ds.FieldType(0), c.type);
    EXPECT_EQ(ds.GetValueType(u"F"), c.value_type);
  }
}

TEST(CopyDataSetToRpcFakeTest, FailuresPassOn) {
  FakeDataSet bad_type(1);
  // kRpcFieldTypeCount is one past the last type: the first position MapFieldType rejects.
  bad_type.Add(u"X", static_cast<TRpcFieldTypes>(kRpcFieldTypeCount));
  TRpcDataSet ds;
  try {
    CopyDataSetToRpc(bad_type, ds, true, true);
    FAIL() << "copied a type outside the enumeration";
  } catch (const ERpcDB& e) {
    EXPECT_STREQ(e.what(), "Unknown or unsupported Field Type");
  }

  FakeDataSet failing(5);
  failing.Add(u"A", ft_Integer);
  // Next throws on moving into row 3, after rows 0, 1 and 2 were appended.
  failing.fail_at_ = 3;
  TRpcDataSet partial;
  EXPECT_THROW(CopyDataSetToRpc(failing, partial, true, true), db::EDbError);
  EXPECT_EQ(partial.RowCount(), 3) << "rows copied before the failure stay";
}

TEST(CopyDataSetToRpcFakeTest, VariantsLeftToTheValueModelGiveTheSameCells) {
  // Kinds no Firebird column gives as a variant of these types, which the
  // assignment from a variant turns into cells; a fresh target must hold
  // the same cells, and a field still unknown must take the same type.
  FakeDataSet src(2);
  // CUR and DATE are declared ft_Integer and so take the variant group, where the variant's own
  // kind decides the cell. The fresh copy must also give OLE the field type ft_WideString, while
  // NUL, making no cell, leaves ft_Unknown.
  src.AddVariant(u"CUR", ft_Integer, Variant::Currency(125000));
  src.AddVariant(u"DATE", ft_Integer, Variant::Date(45352.25));
  src.AddVariant(u"OLE", ft_Unknown, Variant::OleStr(u"w\u00e9"));
  src.AddVariant(u"STR", ft_Unknown, Variant::String(std::u16string(u"\x00\xff", 2)));
  src.AddVariant(u"USTR", ft_Unknown, Variant::UString(u"u"));
  src.AddVariant(u"NUL", ft_Unknown, Variant::Null());
  TRpcDataSet coded;
  CopyDataSetToRpc(src, coded, true, true);
  TRpcDataSet objects;
  CopyAsObjects(src, objects);
  EXPECT_TRUE(coded.RowsCoded());
  EXPECT_EQ(coded.toCode(), objects.toCode());
  EXPECT_EQ(coded.GetFieldType(u"OLE"), ft_WideString);
  EXPECT_EQ(coded.GetFieldType(u"NUL"), ft_Unknown);
  EXPECT_EQ(Cells(coded), Cells(objects));
}

TEST(CopyDataSetToRpcFakeTest, ACellThatFailsKeepsTheRowAsFarAsItGot) {
  auto make = [](FakeDataSet& src) {
    src.Add(u"A", ft_Integer);
    src.AddVariant(u"BAD", ft_Integer, Variant::UInt64(1));  // the value model refuses it
    src.Add(u"C", ft_Integer);
  };
  FakeDataSet src(3);
  make(src);
  TRpcDataSet coded;
  // Reading BAD throws outside the row's Put, so failed_code stays false and the row is appended
  // with A alone; C is never reached.
  EXPECT_EQ(ErrorOf([&] { CopyDataSetToRpc(src, coded, true, true); }),
            "EConvertError: Unsupported Variant type.");
  FakeDataSet again(3);
  make(again);
  TRpcDataSet objects;
  EXPECT_EQ(ErrorOf([&] { CopyAsObjects(again, objects); }),
            "EConvertError: Unsupported Variant type.");
  // One row: the failure ends the copy on the first row, and the object path keeps that row with A
  // as well.
  EXPECT_EQ(coded.RowCount(), 1);
  EXPECT_EQ(coded.toCode(), objects.toCode());
  EXPECT_EQ(coded.toCode(), "DS=3;A:I,0,F;BAD:I,0,F;C:I,0,F;ROWS=1;AR=1;I=7;");
}

}  // namespace
}  // namespace vorn
