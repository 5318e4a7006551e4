/*
 * Tests the change helper on change records shaped as the client sends them. ChangeList builds an
 * action array and a dataset of rows inside one TRpcArray, and Reader wraps that record in a
 * TRpcDataSetChanges positioned on its first entry. Table-driven cases compare ChangeToSQL,
 * RowCondition and FieldSQLValue output with exact text, and the refusal cases compare exact
 * RpcError messages. Results are compared as UTF-8 so that gtest can print them when they differ.
 */
#include "server/rpc_dataset_change_helper.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/value/rpc_info.h"

namespace vorn {
namespace {

// A change record under construction: the action list plus the dataset of
// rows, with the fields T's client would send.
class ChangeList {
 public:
  // C is never set by Row, so it stays null, which is why conditions over a whole row end with "C
  // IS NULL".
  ChangeList() : ChangeList({{u"A", ft_Integer}, {u"B", ft_String}, {u"C", ft_String}}) {}
  explicit ChangeList(std::vector<std::pair<std::u16string, TRpcFieldTypes>> fields) {
    // Both parts are created inside record_, the only object Reader hands to TRpcDataSetChanges.
    actions_ = record_.NewArray(0);
    rows_ = record_.NewDataSet(1);
    for (const auto& [name, type] : fields) rows_->SetField(name, type, 0, false);
  }

  // Appends an entry; `rows` fills each of its rows (one, or old + new for
  // an update) on the dataset positioned there.
  ChangeList& Add(TRpcDataSetAction action, std::vector<std::function<void(TRpcDataSet&)>> rows) {
    // The action goes at index Count(), the end of the list, so entries keep the order of the Add
    // calls.
    actions_->SetAsInteger(actions_->Count(), action);
    for (const auto& fill : rows) {
      // Each row is appended and then filled while the dataset sits on it; an update's old row
      // comes before its new one.
      rows_->Append();
      fill(*rows_);
    }
    return *this;
  }

  TRpcDataSetChanges& Reader() {
    // Every call replaces the reader and starts again at the first entry, so a reference from an
    // earlier call must not be used afterwards.
    reader_ = std::make_unique<TRpcDataSetChanges>(&record_);
    reader_->First();
    return *reader_;
  }

 private:
  TRpcArray record_;
  TRpcArray* actions_;
  TRpcDataSet* rows_;
  std::unique_ptr<TRpcDataSetChanges> reader_;
};

// Sets A and B only, leaving C null.
std::function<void(TRpcDataSet&)> Row(int a, std::u16string b) {
  return [a, b](TRpcDataSet& ds) {
    ds.SetAsInteger(u"A", a);
    ds.SetAsText(u"B", b);
  };
}

// None of these columns is BOOLEAN.
TTableColumns Columns(std::vector<std::u16string> names) {
  TTableColumns columns;
  for (const auto& n : names) columns.Add(n);
  return columns;
}

struct SqlCase {
  const char* what;
  std::function<void(ChangeList&)> build;
  std::u16string key_fields;
  std::u16string expected;
};

TEST(ChangeToSQLTest, BuildsOneStatementPerEntry) {
  const TTableColumns columns = Columns({u"A", u"B", u"C"});
  // Conditions use the whole old row when the key fields are empty, and only A when they are "A".
  const SqlCase cases[] = {
      {"insert leaves out nulls and doubles inner quotes",
       [](ChangeList& c) { c.Add(rds_Insert, {Row(5, u"O'Brien")}); }, u"",
       u"INSERT INTO T (A,B) VALUES (5,'O''Brien')"},
      {"insert of nothing but nulls needs no statement",
       [](ChangeList& c) { c.Add(rds_Insert, {[](TRpcDataSet& ds) { ds.SetIsNull(u"A", true); }}); },
       u"", u""},
      {"update assigns only the changed field; condition over the whole old row",
       [](ChangeList& c) { c.Add(rds_Update, {Row(5, u"y"), Row(5, u"x")}); }, u"",
       u"UPDATE T SET B = 'x' WHERE A = 5 AND B = 'y' AND C IS NULL"},
      {"update without a changed column needs no statement",
       [](ChangeList& c) { c.Add(rds_Update, {Row(5, u"y"), Row(5, u"y")}); }, u"", u""},
      {"update to null assigns NULL",
       [](ChangeList& c) {
         // Old B was 'y' and new B is null, so B is assigned NULL; with keys "A" the condition is
         // just A = 5.
         c.Add(rds_Update, {Row(5, u"y"), [](TRpcDataSet& ds) {
                              ds.SetAsInteger(u"A", 5);
                              ds.SetIsNull(u"B", true);
                            }});
       },
       u"A", u"UPDATE T SET B = NULL WHERE A = 5"},
      {"a change of value type alone counts",
       [](ChangeList& c) {
         c.Add(rds_Update, {Row(5, u"y"), [](TRpcDataSet& ds) {
                              // The same number 5, set as a large integer this time, encodes
                              // differently, so A is assigned its own value.
                              ds.SetAsLargeInt(u"A", 5);
                              ds.SetAsText(u"B", u"y");
                            }});
       },
       u"A", u"UPDATE T SET A = 5 WHERE A = 5"},
      {"delete with key fields",
       [](ChangeList& c) { c.Add(rds_Delete, {Row(7, u"q")}); }, u"A",
       u"DELETE FROM T WHERE A = 7"},
      {"delete whose condition is empty still yields its statement",
       [](ChangeList& c) { c.Add(rds_Delete, {Row(7, u"q")}); }, u"Z", u"DELETE FROM T WHERE "},
      {"rds_None needs no statement",
       [](ChangeList& c) { c.Add(rds_None, {Row(1, u"x")}); }, u"", u""},
  };
  // Each case gets a fresh ChangeList, so earlier entries do not leak into it.
  for (const SqlCase& c : cases) {
    SCOPED_TRACE(c.what);
    ChangeList list;
    c.build(list);
    EXPECT_EQ(Utf8FromUtf16(ChangeToSQL(list.Reader(), columns, u"T", c.key_fields)),
              Utf8FromUtf16(c.expected));
  }
}

TEST(ChangeToSQLTest, OnlyCatalogueColumnsAreWritten) {
  // CALC is not a column of T: left out of inserts and updates, but part of
  // a condition over every field.
  const std::vector<std::pair<std::u16string, TRpcFieldTypes>> fields = {
      {u"A", ft_Integer}, {u"CALC", ft_Integer}};
  auto fill = [](int a, int calc) {
    return [a, calc](TRpcDataSet& ds) {
      ds.SetAsInteger(u"A", a);
      ds.SetAsInteger(u"CALC", calc);
    };
  };
  // The padded name still matches field A, because Add strips trailing blanks.
  const TTableColumns columns = Columns({u"A   "});  // the catalogue pads names

  ChangeList insert(fields);
  insert.Add(rds_Insert, {fill(1, 2)});
  EXPECT_EQ(ChangeToSQL(insert.Reader(), columns, u"T", u""), u"INSERT INTO T (A) VALUES (1)");
  // Reader starts over at the first entry, so this reads the same insert again.
  EXPECT_EQ(ChangeToSQL(insert.Reader(), columns, u" T\t", u""), u"INSERT INTO T (A) VALUES (1)")
      << "the blanks around a table name stay out of the statement";

  ChangeList update(fields);
  update.Add(rds_Update, {fill(1, 2), fill(1, 3)});
  // Only CALC changed (2 to 3), and CALC is not a column, so there is nothing to assign.
  EXPECT_EQ(ChangeToSQL(update.Reader(), columns, u"T", u""), u"")
      << "a change in a non-column needs no statement";

  ChangeList update2(fields);
  update2.Add(rds_Update, {fill(1, 2), fill(4, 3)});
  // Empty key fields mean every field, catalogue column or not, so CALC = 2 joins the condition.
  EXPECT_EQ(ChangeToSQL(update2.Reader(), columns, u"T", u""),
            u"UPDATE T SET A = 4 WHERE A = 1 AND CALC = 2");

  // A table the catalogue does not know (a small-letter name for a table
  // listed in capitals): inserts and updates are skipped, deletes still run.
  const TTableColumns none;
  ChangeList skipped(fields);
  skipped.Add(rds_Insert, {fill(1, 2)}).Add(rds_Update, {fill(1, 2), fill(4, 3)}).Add(rds_Delete, {fill(9, 9)});
  TRpcDataSetChanges& reader = skipped.Reader();
  // With an empty catalogue no field is a column: the insert has no names and the update no
  // assignments. A delete picks its fields by key only, so it still runs.
  EXPECT_EQ(ChangeToSQL(reader, none, u"t", u""), u"");
  // Moves the reader to the next entry of the same list.
  reader.Next();
  EXPECT_EQ(ChangeToSQL(reader, none, u"t", u""), u"");
  reader.Next();
  EXPECT_EQ(ChangeToSQL(reader, none, u"t", u""), u"DELETE FROM t WHERE A = 9 AND CALC = 9");
}

TEST(ChangeToSQLTest, WalksEveryEntryOfAList) {
  ChangeList list;
  list.Add(rds_Insert, {Row(1, u"a")})
      .Add(rds_Update, {Row(1, u"a"), Row(1, u"b")})
      .Add(rds_Delete, {Row(2, u"c")});
  const TTableColumns columns = Columns({u"A", u"B", u"C"});
  std::vector<std::u16string> statements;
  TRpcDataSetChanges& reader = list.Reader();
  // With keys "A", the update and the delete find their rows through A alone.
  for (; !reader.Eof(); reader.Next()) statements.push_back(ChangeToSQL(reader, columns, u"T", u"A"));
  const std::vector<std::u16string> expected = {
      u"INSERT INTO T (A,B) VALUES (1,'a')",
      u"UPDATE T SET B = 'b' WHERE A = 1",
      u"DELETE FROM T WHERE A = 2",
  };
  EXPECT_EQ(statements, expected);
}

struct RefusalCase {
  const char* what;
  std::vector<std::pair<std::u16string, TRpcFieldTypes>> fields;
  std::function<void(ChangeList&)> build;
  std::u16string table;
  std::u16string key_fields;
  const char* message;  // expected exactly
};

// Each case must end in RpcError with exactly the expected message; any returned statement fails
// the test.
TEST(ChangeToSQLTest, RefusesNamesAndValuesThatCouldChangeTheStatement) {
  const std::vector<std::pair<std::u16string, TRpcFieldTypes>> bad_name = {
      {u"A", ft_Integer}, {u"B=1;--", ft_String}};
  const auto set_bad = [](TRpcDataSet& ds) {
    ds.SetAsInteger(u"A", 1);
    ds.SetAsText(u"B=1;--", u"x");
  };
  const std::vector<std::pair<std::u16string, TRpcFieldTypes>> numeric = {{u"A", ft_Integer}};
  const auto injected = [](TRpcDataSet& ds) { ds.SetAsText(u"A", u"1 OR 1=1"); };
  const RefusalCase cases[] = {
      {"table name with a statement after it", numeric,
       [&](ChangeList& c) { c.Add(rds_Delete, {injected}); }, u"T; DROP TABLE USERS", u"",
       "Tên bảng không hợp lệ: \"T; DROP TABLE USERS\""},
      {"quoted table name", numeric, [](ChangeList& c) { c.Add(rds_Insert, {Row(1, u"")}); },
       u"\"T\"", u"", "Tên bảng không hợp lệ: \"\"T\"\""},
      {"field name in an insert", bad_name, [&](ChangeList& c) { c.Add(rds_Insert, {set_bad}); },
       u"T", u"", "Tên trường không hợp lệ: \"B=1;--\""},
      {"field name in a condition", bad_name, [&](ChangeList& c) { c.Add(rds_Delete, {set_bad}); },
       u"T", u"", "Tên trường không hợp lệ: \"B=1;--\""},
      {"unquoted value in an insert", numeric, [&](ChangeList& c) { c.Add(rds_Insert, {injected}); },
       u"T", u"", "Giá trị không hợp lệ ở trường \"A\": \"1 OR 1=1\""},
      {"unquoted value in a condition", numeric, [&](ChangeList& c) { c.Add(rds_Delete, {injected}); },
       u"T", u"A", "Giá trị không hợp lệ ở trường \"A\": \"1 OR 1=1\""},
      {"unquoted value in an assignment", numeric,
       [&](ChangeList& c) {
         // The assignment is built before the condition, and "NONE," contains no "A,", so the
         // error comes from the assignment.
         c.Add(rds_Update, {[](TRpcDataSet& ds) { ds.SetAsInteger(u"A", 1); }, injected});
       },
       u"T", u"NONE", "Giá trị không hợp lệ ở trường \"A\": \"1 OR 1=1\""},
      {"empty text in a numeric field", numeric,
       [](ChangeList& c) { c.Add(rds_Insert, {[](TRpcDataSet& ds) { ds.SetAsText(u"A", u""); }}); },
       u"T", u"", "Giá trị không hợp lệ ở trường \"A\": \"\""},
  };
  // The bad name is listed as a column, so it is not skipped as a non-column and reaches the name
  // check.
  const TTableColumns columns = Columns({u"A", u"B=1;--"});
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    ChangeList list(c.fields);
    c.build(list);
    try {
      const std::u16string sql = ChangeToSQL(list.Reader(), columns, c.table, c.key_fields);
      ADD_FAILURE() << "accepted: " << Utf8FromUtf16(sql);
    } catch (const RpcError& e) {
      // The expected messages are narrow strings, compared with what() as bytes.
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// A single row with B left null; each case passes only KeyFields.
TEST(RowConditionTest, KeyFieldsPickTheFieldsByTextOccurrence) {
  const std::vector<std::pair<std::u16string, TRpcFieldTypes>> fields = {
      {u"ID", ft_Integer}, {u"NAME", ft_String}, {u"A", ft_Integer}, {u"B", ft_Integer}};
  TRpcDataSet row;
  for (const auto& [name, type] : fields) row.SetField(name, type, 0, false);
  row.Append();
  row.SetAsInteger(u"ID", 7);
  row.SetAsText(u"NAME", u"An");
  row.SetAsInteger(u"A", 1);
  // B stays null.
  struct Case {
    std::u16string keys;
    std::u16string expected;
  };
  // "A, B" becomes "A, B,", in which "A," and "B," both occur. "NAME,ID" still gives ID first,
  // because fields follow the row.
  const Case cases[] = {
      {u"", u"ID = 7 AND NAME = 'An' AND A = 1 AND B IS NULL"},
      {u"ID", u"ID = 7"},
      {u"MA_ID", u"ID = 7"},       // "ID," occurs inside "MA_ID,"
      {u"A, B", u"A = 1 AND B IS NULL"},
      {u"id", u""},                // letter case counts
      {u"NAME,ID", u"ID = 7 AND NAME = 'An'"},  // row order, not key order
      {u"X", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8FromUtf16(c.keys));
    EXPECT_EQ(Utf8FromUtf16(RowCondition(row, c.keys)), Utf8FromUtf16(c.expected));
  }
}

TEST(FieldSQLValueTest, LiteralFollowsTheDeclaredType) {
  struct Case {
    TRpcFieldTypes type;
    std::function<void(TRpcDataSet&)> set;
    std::u16string expected;
  };
  // A date-time is days plus a fraction of a day: 36187.009 / 86400 adds 10 h 3 min 7 s and 9 ms,
  // and the 9 ms case shows the zero padding the value's own text form lacks.
  const Case cases[] = {
      {ft_String, [](TRpcDataSet& r) { r.SetAsText(u"F", u"it's"); }, u"'it''s'"},
      {ft_WideString, [](TRpcDataSet& r) { r.SetAsText(u"F", u"Bình"); }, u"'Bình'"},
      {ft_FixedChar, [](TRpcDataSet& r) { r.SetAsText(u"F", u"''"); }, u"''''''"},
      {ft_String, [](TRpcDataSet& r) { r.SetAsInteger(u"F", 42); }, u"'42'"},
      {ft_String, [](TRpcDataSet& r) { r.SetAsText(u"F", u"x' OR '1'='1"); }, u"'x'' OR ''1''=''1'"},
      // Date-times padded, with three millisecond digits, as the database
      // reads them exactly; a time column gets the time of day alone.
      {ft_Date, [](TRpcDataSet& r) { r.SetAsDateTime(u"F", 45296.0); }, u"'2024-01-05'"},
      {ft_DateTime, [](TRpcDataSet& r) { r.SetAsDateTime(u"F", 45296.5); }, u"'2024-01-05 12:00:00.000'"},
      {ft_DateTime, [](TRpcDataSet& r) { r.SetAsDateTime(u"F", 45296 + 36187.009 / 86400); },
       u"'2024-01-05 10:03:07.009'"},
      {ft_DateTime, [](TRpcDataSet& r) { r.SetAsDateTime(u"F", 45296 + 36187.09 / 86400); },
       u"'2024-01-05 10:03:07.090'"},
      {ft_DateTime, [](TRpcDataSet& r) { r.SetAsDateTime(u"F", 0.25); }, u"'1899-12-30 06:00:00.000'"},
      {ft_OraTimeStamp, [](TRpcDataSet& r) { r.SetAsDateTime(u"F", -693593.0); }, u"'0001-01-01'"},
      {ft_Time, [](TRpcDataSet& r) { r.SetAsDateTime(u"F", 0.25); }, u"'06:00:00.000'"},
      {ft_Time, [](TRpcDataSet& r) { r.SetAsDateTime(u"F", 0.0); }, u"'00:00:00.000'"},
      {ft_Time, [](TRpcDataSet& r) { r.SetAsDateTime(u"F", 86399.9999 / 86400); }, u"'23:59:59.999'"},
      {ft_Date, [](TRpcDataSet& r) { r.SetAsDateTime(u"F", 0.0); }, u"'1899-12-30'"},
      // Any other value in a date field is the client's own text.
      {ft_OraTimeStamp, [](TRpcDataSet& r) { r.SetAsText(u"F", u"x"); }, u"'x'"},
      {ft_Date, [](TRpcDataSet& r) { r.SetAsText(u"F", u"05.01.2024"); }, u"'05.01.2024'"},
      {ft_Boolean, [](TRpcDataSet& r) { r.SetAsBoolean(u"F", true); }, u"1"},
      {ft_Boolean, [](TRpcDataSet& r) { r.SetAsBoolean(u"F", false); }, u"0"},
      {ft_Boolean, [](TRpcDataSet& r) { r.SetAsText(u"F", u"YES"); }, u"1"},
      {ft_Integer, [](TRpcDataSet& r) { r.SetAsInteger(u"F", -5); }, u"-5"},
      {ft_Largeint, [](TRpcDataSet& r) { r.SetAsLargeInt(u"F", 3000000000LL); }, u"3000000000"},
      {ft_Float, [](TRpcDataSet& r) { r.SetAsFloat(u"F", 1.5e20); }, u"1.5E20"},
      {ft_Float, [](TRpcDataSet& r) { r.SetAsFloat(u"F", 0.00001); }, u"1E-5"},
      {ft_BCD, [](TRpcDataSet& r) { r.SetAsCurrency(u"F", 125000); }, u"12.5"},
      {ft_Integer, [](TRpcDataSet& r) { r.SetAsText(u"F", u"17"); }, u"17"},
  };
  for (const Case& c : cases) {
    TRpcDataSet row;
    row.SetField(u"F", c.type, 0, false);
    row.Append();
    c.set(row);
    // Traces the value in its encoded form, which shows the value type as well.
    SCOPED_TRACE(row.asCode(u"F"));
    EXPECT_EQ(Utf8FromUtf16(FieldSQLValue(row, 0)), Utf8FromUtf16(c.expected));
  }
}

TEST(FieldSQLValueTest, BooleansAreTrueOrFalseOnlyInBooleanColumns) {
  TTableColumns columns;
  // The padded catalogue name still matches field OK.
  columns.Add(u"OK     ", /*is_boolean=*/true);
  columns.Add(u"FLAG", /*is_boolean=*/false);
  struct Case {
    const char16_t* field;
    bool value;
    const TTableColumns* columns;
    std::u16string expected;
  };
  // CALC is not listed, and nullptr means no catalogue; both fall back to 1/0.
  const Case cases[] = {
      {u"OK", true, &columns, u"TRUE"},     {u"OK", false, &columns, u"FALSE"},
      {u"FLAG", true, &columns, u"1"},      {u"FLAG", false, &columns, u"0"},
      {u"CALC", true, &columns, u"1"},  // not a column
      {u"OK", true, nullptr, u"1"},     // no catalogue at hand
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8FromUtf16(c.field) + (c.value ? " true" : " false"));
    TRpcDataSet row;
    row.SetField(c.field, ft_Boolean, 0, false);
    row.Append();
    row.SetAsBoolean(c.field, c.value);
    EXPECT_EQ(Utf8FromUtf16(FieldSQLValue(row, 0, c.columns)), Utf8FromUtf16(c.expected));
  }

  // Inserts, assignments and conditions alike.
  ChangeList list({{u"ID", ft_Integer}, {u"OK", ft_Boolean}, {u"FLAG", ft_Boolean}});
  auto row = [](bool ok) {
    return [ok](TRpcDataSet& ds) {
      ds.SetAsInteger(u"ID", 1);
      ds.SetAsBoolean(u"OK", ok);
      ds.SetAsBoolean(u"FLAG", true);
    };
  };
  // The update changes only OK, from true to false.
  list.Add(rds_Insert, {row(true)}).Add(rds_Update, {row(true), row(false)});
  TTableColumns table;
  table.Add(u"ID");
  table.Add(u"OK", true);
  table.Add(u"FLAG");
  TRpcDataSetChanges& changes = list.Reader();
  // OK is a BOOLEAN column and FLAG is not, so one row mixes TRUE with 1.
  EXPECT_EQ(Utf8FromUtf16(ChangeToSQL(changes, table, u"T", u"")),
            "INSERT INTO T (ID,OK,FLAG) VALUES (1,TRUE,1)");
  changes.Next();
  // Booleans follow the catalogue in the condition too, and the condition covers the whole old
  // row.
  EXPECT_EQ(Utf8FromUtf16(ChangeToSQL(changes, table, u"T", u"")),
            "UPDATE T SET OK = FALSE WHERE ID = 1 AND OK = TRUE AND FLAG = 1");
}

}  // namespace
}  // namespace vorn
