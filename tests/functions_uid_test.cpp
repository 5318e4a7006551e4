// "UID" on a real database: a change list applied entry by entry.

#include "functions_test_support.h"

namespace vorn::functions_test {
namespace {

using Rows = std::vector<std::string>;
using Fill = std::function<void(TRpcDataSet&)>;

// Builds the "change_data" parameter of a call.
class Changes {
 public:
  // Element 0 of the "change_data" array becomes the list of actions and element 1 a dataset whose
  // fields are declared here, in the given order, before any row is appended. The pointers are
  // kept so that each Add can append to both parts. The tests use a Changes object only while
  // `call` is alive.
  Changes(TRpcFunctionInfo& call, std::vector<std::pair<std::u16string, TRpcFieldTypes>> fields) {
    TRpcArray* record = call.NewArray(u"change_data");
    actions_ = record->NewArray(0);
    rows_ = record->NewDataSet(1);
    for (const auto& [name, type] : fields) rows_->SetField(name, type, 0, false);
  }
  // Stores `action` in the next free slot of the action list, then appends one dataset row per
  // Fill. An insert or delete is given one row here, and an update two: the old row, then the new
  // one. For example, Insert{A} followed by Update{B, C} gives actions [Insert, Update] and rows
  // A, B, C. It returns *this so that entries can be chained.
  Changes& Add(TRpcDataSetAction action, std::vector<Fill> rows) {
    actions_->SetAsInteger(actions_->Count(), action);
    for (const Fill& fill : rows) {
      // The new row must exist before `fill` runs, so that its setters write into that row and not
      // the previous one.
      rows_->Append();
      fill(*rows_);
    }
    return *this;
  }

 private:
  TRpcArray* actions_;
  TRpcDataSet* rows_;
};

class UidTest : public FunctionsTest {
 protected:
  // Every test starts from the two rows (1, An) and (2, Bình), and most tests check afterwards
  // that these rows survive. The extra columns give the type tests somewhere to write.
  void SetUp() override {
    FunctionsTest::SetUp();
    // Without a usable database, the table is not created.
    if (!Ready()) return;
    Exec("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(50), "
         "FLAG SMALLINT, AMOUNT NUMERIC(18,2), NGAY DATE, LUC TIMESTAMP, OK BOOLEAN, GIO TIME);"
         "INSERT INTO T (ID, NAME) VALUES (1, 'An');"
         "INSERT INTO T (ID, NAME) VALUES (2, 'Bình');");
  }

  // The two-field layout that most entries use, matching the columns that Table() reads back.
  static std::vector<std::pair<std::u16string, TRpcFieldTypes>> Fields() {
    return {{u"ID", ft_Integer}, {u"NAME", ft_WideString}};
  }
  // `id` and `name` are captured by value because the lambda runs later, when Add fills the row.
  static Fill Row(int id, std::u16string name) {
    return [id, name](TRpcDataSet& ds) {
      ds.SetAsInteger(u"ID", id);
      ds.SetAsText(u"NAME", name);
    };
  }
  // KeyFields is only set when `keys` is non-empty. The cases that expect a row to be found by
  // every field rely on the parameter being absent.
  std::unique_ptr<TRpcFunctionInfo> Uid(std::u16string table, std::u16string keys = u"") {
    auto call = std::make_unique<TRpcFunctionInfo>(u"UID");
    call->SetAsText(u"table", table);
    if (!keys.empty()) call->SetAsText(u"KeyFields", keys);
    return call;
  }
  // Rows come back as "ID|NAME" text, sorted by ID, so expected lists can be written in key order.
  Rows Table() { return TableRows(u"select ID, NAME from T order by ID"); }
};
using UidInBothModesTest = InBothModes<UidTest>;
// Each UidInBothModesTest runs twice, once with false and once with true, and ModeName names the
// two runs.
INSTANTIATE_TEST_SUITE_P(Modes, UidInBothModesTest, ::testing::Bool(), ModeName);

// The entries are applied in list order. The insert of row 3 comes first, so the last update can
// find it. The update keyed on ID rewrites NAME from "An" to "Ân". The delete matches on ID alone,
// so its NAME text is ignored. An update whose old and new rows are equal still answers true.
TEST_P(UidInBothModesTest, AppliesInsertsUpdatesAndDeletesInOrder) {
  auto call = Uid(u"T", u"ID");
  Changes(*call, Fields())
      .Add(rds_Insert, {Row(3, u"O'Brien Cường")})
      .Add(rds_Update, {Row(1, u"An"), Row(1, u"Ân")})
      .Add(rds_Delete, {Row(2, u"whatever: only the key counts")})
      .Add(rds_Update, {Row(3, u"O'Brien Cường"), Row(3, u"O'Brien Cường")});  // nothing to do
  // A successful list answers with a Boolean value, not with a count.
  std::unique_ptr<TRpcValue> result = Run(*call);
  EXPECT_EQ(result->GetValueType(), rpc_Boolean);
  EXPECT_TRUE(result->asBoolean());
  EXPECT_EQ(Table(), (Rows{"1|Ân", "3|O'Brien Cường"}));
  EXPECT_TRUE(InTransaction()) << "the retaining commit leaves the transaction open";
}

// No KeyFields are given, and this entry is an insert. Each typed setter shows up in its column.
// AMOUNT goes in as 125000 and comes out as 12.5, which is 125000 / 10000. A true FLAG lands in
// the SMALLINT column as 1. Day 45296.5 is noon of that day. CALC is declared and filled, yet no
// such column exists, so it is dropped rather than failing the insert.
TEST_F(UidTest, LiteralsOfEachDeclaredTypeReachTheColumns) {
  auto call = Uid(u"T");
  Changes(*call, {{u"ID", ft_Integer},
                  {u"FLAG", ft_Boolean},
                  {u"AMOUNT", ft_BCD},
                  {u"NGAY", ft_Date},
                  {u"LUC", ft_DateTime},
                  {u"CALC", ft_String}})  // not a column: left out
      .Add(rds_Insert, {[](TRpcDataSet& ds) {
             ds.SetAsInteger(u"ID", 7);
             ds.SetAsBoolean(u"FLAG", true);
             ds.SetAsCurrency(u"AMOUNT", 125000);
             ds.SetAsDateTime(u"NGAY", 45296.0);
             ds.SetAsDateTime(u"LUC", 45296.5);
             ds.SetAsText(u"CALC", u"x");
           }});
  EXPECT_TRUE(Run(*call)->asBoolean());
  EXPECT_EQ(TableRows(u"select FLAG, AMOUNT, NGAY, LUC from T where ID = 7"),
            (Rows{"1|12.5|2024-1-5|2024-1-5 12:0:0.0"}));
}

TEST_P(UidInBothModesTest, DateTimesAndBooleansReachTheDatabaseExactly) {
  // Milliseconds below 100 are written with their zeros, not as tenths; a
  // BOOLEAN column takes TRUE/FALSE while a SMALLINT flag keeps 1/0; and with
  // empty KeyFields the condition over such values still finds the row.
  constexpr double kDay = 45296;                    // 2024-01-05
  // 36187.009 seconds is 10 * 3600 + 3 * 60 + 7.009, that is 10:03:07.009, taken as a fraction of
  // a 86400-second day.
  constexpr double kLuc = kDay + 36187.009 / 86400;  // 10:03:07.009
  constexpr double kGio = 36187.009 / 86400;
  // Builds a row with every field the condition may compare. NGAY is always the same day, so only
  // ID, FLAG, OK, LUC and GIO vary between rows.
  auto full = [](int id, bool flag, bool ok, double luc, double gio) -> Fill {
    return [=](TRpcDataSet& ds) {
      ds.SetAsInteger(u"ID", id);
      ds.SetAsBoolean(u"FLAG", flag);
      ds.SetAsBoolean(u"OK", ok);
      ds.SetAsDateTime(u"LUC", luc);
      ds.SetAsDateTime(u"GIO", gio);
      ds.SetAsDateTime(u"NGAY", kDay);
    };
  };
  struct Case {
    const char* what;
    std::u16string keys;
    TRpcDataSetAction action;
    std::vector<Fill> rows;
    int id;              // the row to look at afterwards
    std::string stored;  // in the database's own text; empty: no such row
  };
  // The old rows of the update and the delete equal row 1 as Exec resets it, so a condition built
  // from every field finds it only if the 9 ms milliseconds are written exactly. In the update,
  // 0.081 s is added to 7.009 s, which gives 7.090, stored as ".0900" rather than as tenths.
  const Case cases[] = {
      {"an insert", u"ID", rds_Insert, {full(3, true, true, kLuc, kGio)}, 3,
       "3|1|TRUE|2024-01-05 10:03:07.0090|10:03:07.0090|2024-01-05"},
      {"an update found by every field", u"", rds_Update,
       {full(1, true, true, kLuc, kGio), full(1, false, false, kLuc + 0.081 / 86400, 0.0)}, 1,
       "1|0|FALSE|2024-01-05 10:03:07.0900|00:00:00.0000|2024-01-05"},
      {"a delete found by every field", u"", rds_Delete, {full(1, true, true, kLuc, kGio)}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resets the table before each case: row 3 is removed and row 1 is given the exact values of
    // `full(1, true, true, kLuc, kGio)`. Without this, a case would see what the previous case
    // left behind.
    Exec("DELETE FROM T WHERE ID = 3;"
         "UPDATE T SET FLAG = 1, OK = TRUE, LUC = '2024-01-05 10:03:07.009', GIO = '10:03:07.009', "
         "NGAY = '2024-01-05' WHERE ID = 1;");
    auto call = Uid(u"T", c.keys);
    Changes(*call, {{u"ID", ft_Integer},
                    {u"FLAG", ft_Boolean},
                    {u"OK", ft_Boolean},
                    {u"LUC", ft_DateTime},
                    {u"GIO", ft_Time},
                    {u"NGAY", ft_Date}})
        .Add(c.action, c.rows);
    EXPECT_TRUE(Run(*call)->asBoolean());
    // Casting to VARCHAR shows the database's own text for BOOLEAN, TIMESTAMP, TIME and DATE,
    // rather than the client's formatting.
    const Rows stored = TableRows(
        u"select ID, FLAG, cast(OK as varchar(5)), cast(LUC as varchar(30)), "
        u"cast(GIO as varchar(20)), cast(NGAY as varchar(10)) from T where ID = " +
        std::u16string(1, static_cast<char16_t>(u'0' + c.id)));
    // An empty `stored` means the query must return no row at all, which is how the delete case is
    // checked.
    EXPECT_EQ(stored, c.stored.empty() ? Rows{} : Rows{c.stored});
  }
}

// The second insert collides with the primary key of row 1. Row 3 from the first entry stays in
// the table, and row 4 is never attempted. The message names the failing action and the table,
// followed by the database's error text.
TEST_P(UidInBothModesTest, AnEntryThatFailsStopsTheListAndKeepsTheEarlierOnes) {
  auto call = Uid(u"T", u"ID");
  Changes(*call, Fields())
      .Add(rds_Insert, {Row(3, u"first")})
      .Add(rds_Insert, {Row(1, u"duplicate key")})
      .Add(rds_Insert, {Row(4, u"never tried")});
  const std::string message = Failure(*call);
  EXPECT_TRUE(message.starts_with("Không thể thêm được: \"T\" trên Server. violation of PRIMARY"))
      << message;
  EXPECT_EQ(Table(), (Rows{"1|An", "2|Bình", "3|first"}));
}

// Every case fails and leaves the table in its starting state. A stale NAME in an ID,NAME key
// finds no row. A delete of row 9 finds nothing. With the key "NOPE", which no field provides, the
// condition is empty and the statement is rejected. Updating row 1's key to 2 collides with row 2.
// With no KeyFields, the delete's condition includes CALC, which is not a column.
TEST_F(UidTest, ActionMessages) {
  struct Case {
    const char* what;
    std::u16string table;
    std::u16string keys;
    std::function<void(Changes&)> build;
    std::string message;  // exact, or its start after "^"
  };
  const Case cases[] = {
      {"an update whose row another client changed", u"T", u"ID,NAME",
       [](Changes& c) { c.Add(rds_Update, {Row(1, u"stale"), Row(1, u"new")}); },
       "Không thấy dữ liệu trên máy chủ."},
      {"a delete of a row that is gone", u"T", u"ID",
       [](Changes& c) { c.Add(rds_Delete, {Row(9, u"")}); }, "Không thấy dữ liệu trên máy chủ."},
      {"a delete whose condition is empty", u"T", u"NOPE",
       [](Changes& c) { c.Add(rds_Delete, {Row(1, u"An")}); },
       "^Không thể xóa được: \"T\" trên Server. Dynamic SQL Error"},
      {"an update the database rejects", u"T", u"ID",
       [](Changes& c) { c.Add(rds_Update, {Row(1, u"An"), Row(2, u"An")}); },
       "^Không thể ghi được: \"T\" trên Server. violation of PRIMARY"},
      {"a non-column in the condition", u"T", u"",
       [](Changes& c) {
         c.Add(rds_Delete, {[](TRpcDataSet& ds) {
           ds.SetAsInteger(u"ID", 1);
           ds.SetAsText(u"CALC", u"x");
         }});
       },
       "^Không thể xóa được: \"T\" trên Server. Dynamic SQL Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto call = Uid(c.table, c.keys);
    // CALC is declared in every case, but only the last case sets it, so it enters the condition
    // only there.
    Changes changes(*call, {{u"ID", ft_Integer}, {u"NAME", ft_WideString}, {u"CALC", ft_String}});
    c.build(changes);
    const std::string message = Failure(*call);
    // A leading "^" marks an expected prefix, because the database's error text goes on after it.
    if (c.message.starts_with("^")) {
      EXPECT_TRUE(message.starts_with(c.message.substr(1))) << message;
    } else {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(Table(), (Rows{"1|An", "2|Bình"}));
  }
}

// The name " t " has spaces around it and is written in small letters, yet the insert, update and
// delete all act on table T.
TEST_F(UidTest, ATableNameInSmallLettersIsTheTableInCapitals) {
  // Written unquoted, the name is read in capitals by the database, and its
  // columns are found the same way.
  auto call = Uid(u" t ", u"ID");
  Changes(*call, Fields())
      .Add(rds_Insert, {Row(3, u"Cúc")})
      .Add(rds_Update, {Row(1, u"An"), Row(1, u"Ân")})
      .Add(rds_Delete, {Row(2, u"")});
  EXPECT_TRUE(Run(*call)->asBoolean());
  EXPECT_EQ(Table(), (Rows{"1|Ân", "3|Cúc"}));
}

// Both cases use a table that does not exist and fail with an exact message, one per action. After
// both failures, AnySlotInUse must be false.
TEST_F(UidTest, InsertsAndUpdatesOfATableThatIsNotThereFail) {
  // No statement could name a column: the entry stops the list instead of
  // being skipped while the call answers true.
  struct Case {
    TRpcDataSetAction action;
    std::vector<Fill> rows;
    std::string message;
  };
  const Case cases[] = {
      {rds_Insert, {Row(3, u"x")},
       "Không thể thêm được: \"NO_SUCH\" trên Server. Không có bảng này trong cơ sở dữ liệu."},
      {rds_Update, {Row(1, u"An"), Row(1, u"An")},
       "Không thể ghi được: \"NO_SUCH\" trên Server. Không có bảng này trong cơ sở dữ liệu."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto call = Uid(u"NO_SUCH", u"ID");
    Changes(*call, Fields()).Add(c.action, c.rows);
    EXPECT_EQ(Failure(*call), c.message);
  }
  EXPECT_FALSE(AnySlotInUse());
}

// Each case fails before any change is attempted. A "table" parameter set as an integer counts as
// missing, and a null "change_data" counts the same as an absent one. A table name followed by
// more SQL, or one in double quotes, is rejected with the whole given text in the message.
TEST_F(UidTest, ParameterChecksComeBeforeBorrowing) {
  struct Case {
    const char* what;
    std::function<void(TRpcFunctionInfo&)> set;
    std::string message;
  };
  auto with_changes = [](TRpcFunctionInfo& c) {
    Changes(c, {{u"ID", ft_Integer}}).Add(rds_Delete, {[](TRpcDataSet& ds) { ds.SetAsInteger(u"ID", 1); }});
  };
  const Case cases[] = {
      {"no table", with_changes, "TableName parameter is required"},
      {"integer table",
       [&](TRpcFunctionInfo& c) {
         c.SetAsInteger(u"table", 1);
         with_changes(c);
       },
       "TableName parameter is required"},
      {"no change_data", [](TRpcFunctionInfo& c) { c.SetAsText(u"table", u"T"); },
       "change_data parameter is required"},
      {"null change_data",
       [](TRpcFunctionInfo& c) {
         c.SetAsText(u"table", u"T");
         c.SetIsNull(u"change_data", true);
       },
       "change_data parameter is required"},
      {"a second statement after the table name",
       [&](TRpcFunctionInfo& c) {
         c.SetAsText(u"table", u"T WHERE 1=1; DELETE FROM USERS");
         with_changes(c);
       },
       "Tên bảng không hợp lệ: \"T WHERE 1=1; DELETE FROM USERS\""},
      {"a quoted table name",
       [&](TRpcFunctionInfo& c) {
         c.SetAsText(u"table", u"\"T\"");
         with_changes(c);
       },
       "Tên bảng không hợp lệ: \"\"T\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRpcFunctionInfo call(u"UID");
    c.set(call);
    EXPECT_EQ(Failure(call), c.message);
  }
  {
    // Only a failure of some kind is required here, with no exact message: any text other than
    // "<no failure>".
    SCOPED_TRACE("change_data that is no change list");
    TRpcFunctionInfo call(u"UID");
    call.SetAsText(u"table", u"T");
    call.SetAsInteger(u"change_data", 5);
    EXPECT_NE(Failure(call), "<no failure>");
  }
  // After every case, nothing may remain borrowed and the two starting rows must be untouched.
  EXPECT_FALSE(AnythingBorrowed());
  EXPECT_EQ(Table(), (Rows{"1|An", "2|Bình"}));
}

// The bad entry sits between two good ones. The first insert stays and the last one is never run,
// so the check happens when the list reaches the bad entry, before any statement for it.
TEST_F(UidTest, UnsafeNamesAndValuesStopTheListBeforeTheirStatement) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::u16string, TRpcFieldTypes>> fields;
    Fill bad;
    std::string message;
  };
  const Case cases[] = {
      {"a field name that is no plain identifier",
       {{u"ID", ft_Integer}, {u"NAME", ft_WideString}, {u"NAME=NULL--", ft_WideString}},
       [](TRpcDataSet& ds) {
         // This field name includes "=NULL--", so it is not a plain identifier, and the whole list
         // stops on it.
         ds.SetAsInteger(u"ID", 1);
         ds.SetAsText(u"NAME=NULL--", u"x");
       },
       "Tên trường không hợp lệ: \"NAME=NULL--\""},
      {"an unquoted value that is no number",
       {{u"ID", ft_Integer}, {u"NAME", ft_WideString}},
       [](TRpcDataSet& ds) { ds.SetAsText(u"ID", u"1 OR 1=1"); },
       "Giá trị không hợp lệ ở trường \"ID\": \"1 OR 1=1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto call = Uid(u"T");
    // Case two sets ID, declared as an integer field, to the text "1 OR 1=1". It is refused
    // because it is not a number.
    Changes(*call, c.fields)
        .Add(rds_Insert, {Row(3, u"applied")})
        .Add(rds_Delete, {c.bad})
        .Add(rds_Insert, {Row(4, u"never tried")});
    EXPECT_EQ(Failure(*call), c.message);
    EXPECT_EQ(Table(), (Rows{"1|An", "2|Bình", "3|applied"}));
    // Removes row 3 so that the next case starts again from the two starting rows.
    Exec("DELETE FROM T WHERE ID = 3;");
  }
}

}  // namespace
}  // namespace vorn::functions_test
