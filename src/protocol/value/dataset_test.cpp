/*
 * Tests the dataset's text code in both directions, its cursor moves, cell stores with type
 * inference, row views and the change-record walker. Codes are compared as exact strings, so every
 * separator and count in the format is pinned down. Errors are compared through ErrorOf, whose
 * string joins the exception class and message, or reads "no error" when nothing is thrown. Change
 * records are either read from code or built as an array with the action list at slot 0 and the
 * dataset at slot 1.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/value/rpc_info.h"
#include "protocol/value/value_test_util.h"

namespace vorn {
namespace {

using testing::ErrorOf;
using testing::Utf8;

// Two fields, then two rows. Row 0 is an array of two cells: integer 1 and text whose quoted part
// is 2 UTF-8 bytes. Row 1 is an array of one cell, so its NAME cell is absent and reads as null.
const char kIdNameCode[] = "DS=2;ID:I,0,F;NAME:S,20,F;ROWS=2;AR=2;I=1;T=2\"An\";AR=1;I=2;";

// Builds the dataset by hand and checks the writer's exact code. It then reads that code back and
// checks that it rewrites identically, that the cursor starts at row 0, that field lookups ignore
// case and that the short second row gives null.
TEST(DataSetCodeTest, WorkedExampleBothWays) {
  TRpcDataSet ds;
  ds.SetField(u"ID", ft_Integer, 0, false);
  ds.SetField(u"NAME", ft_String, 20, false);
  ds.Append();
  ds.SetAsInteger(u"ID", 1);
  ds.SetAsText(u"NAME", u"An");
  ds.Append();
  ds.SetAsInteger(u"ID", 2);
  EXPECT_EQ(ds.toCode(), kIdNameCode);

  auto read = TRpcDataSet::FromCode(kIdNameCode);
  EXPECT_EQ(read->toCode(), kIdNameCode);
  EXPECT_EQ(read->Row(), 0);
  EXPECT_EQ(read->GetFieldSize(u"name"), 20);
  EXPECT_EQ(read->GetFieldType(u"NAME"), ft_String);
  EXPECT_EQ(read->asText(u"NAME"), u"An");
  read->Next();
  EXPECT_TRUE(read->isNull(u"NAME"));
}

TEST(DataSetCodeTest, EmptyDataSetAndEveryFieldSpecifier) {
  TRpcDataSet empty;
  // An empty dataset still writes both counts, zero fields and zero rows.
  EXPECT_EQ(empty.toCode(), "DS=0;ROWS=0;");
  // The entries are indexed by field type number, so their order must follow the TRpcFieldTypes
  // values from 0 to kRpcFieldTypeCount - 1.
  const char* specs[] = {"U",  "S",  "SI", "I",  "WI", "B",  "F",  "C",  "BC", "DD", "T",  "D",  "BY",
                         "VB", "AI", "O",  "M",  "G",  "FM", "PO", "DO", "TB", "CU", "FC", "W",  "L",
                         "AD", "AR", "RF", "DS", "OB", "OC", "V",  "IT", "ID", "GU", "DT", "FB", "WC",
                         "WM", "OT", "OI", "WL", "SH", "BB", "FE", "CO", "PA", "ST", "TO", "OJ", "SN"};
  for (int t = 0; t < kRpcFieldTypeCount; ++t) {
    SCOPED_TRACE(specs[t]);
    TRpcDataSet ds;
    // A negative size and required=true check that the size is written signed and the flag as T,
    // and that each type, size and flag survives the round trip.
    ds.SetField(u"f", static_cast<TRpcFieldTypes>(t), -3, true);
    const std::string code = std::string("DS=1;f:") + specs[t] + ",-3,T;ROWS=0;";
    EXPECT_EQ(ds.toCode(), code);
    auto back = TRpcDataSet::FromCode(code);
    EXPECT_EQ(back->FieldType(0), t);
    EXPECT_EQ(back->FieldSize(0), -3);
    EXPECT_TRUE(back->FieldRequired(0));
  }
}

TEST(DataSetCodeTest, RequiredFlagIsTrueOnlyForT) {
  // Only a flag of a single T, in either case, reads as required. Other letters, an empty flag and
  // longer text starting with T all read as false.
  const std::pair<const char*, bool> cases[] = {{"T", true}, {"t", true}, {"Y", false}, {"", false}, {"TRUE", false}};
  for (const auto& [flag, expected] : cases) {
    SCOPED_TRACE(flag);
    auto ds = TRpcDataSet::FromCode(std::string("DS=1;a:S,1,") + flag + ";ROWS=0;");
    EXPECT_EQ(ds->GetFieldRequired(u"a"), expected);
  }
}

TEST(DataSetCodeTest, ReaderErrors) {
  struct Case {
    std::string code;
    std::string error;
  };
  // Each malformed code must fail with exactly this message. A size that is not an integer,
  // including an empty one, fails in integer conversion with EConvertError; the format checks fail
  // with ERpcInfo.
  const Case cases[] = {
      {"DS=x;ROWS=0;", "ERpcInfo: TRpcDataSet.from_Code: Field Count missing."},
      {"DS=1;a", "ERpcInfo: END-MARK missing."},
      {"DS=1;a:S;ROWS=0;", "ERpcInfo: MID-MARK missing."},
      {"DS=1;a:S,1;ROWS=0;", "ERpcInfo: MID-MARK missing."},
      {"DS=1;a:S,1,F", "ERpcInfo: END-MARK missing."},
      {"DS=1;a:QQ,1,F;ROWS=0;", "ERpcInfo: Unknown Field Type specifier \"QQ\"."},
      {"DS=1;a:S,,F;ROWS=0;", "EConvertError: '' is not a valid integer value"},
      {"DS=1;a:S,x,F;ROWS=0;", "EConvertError: 'x' is not a valid integer value"},
      {"DS=0;ROWS=x;", "ERpcInfo: TRpcDataSet.from_Code: Row Count missing."},
      {"DS=0;RW=0;", "ERpcInfo: End Mark not found."},
      {"DS=0;ROWS=1;I=1;", "ERpcInfo: TRpcDataSet.from_Code: Row 0 is not an Array."},
      {"DS=0;ROWS=999999999;X=;", "ERpcInfo: Object type specifier not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::int64_t pos = 0;
    EXPECT_EQ(ErrorOf([&] { (void)TRpcDataSet::FromCode(c.code); }), c.error);
    // The same failure through the generic reader leaves the position alone.
    EXPECT_NE(ErrorOf([&] { (void)TRpcValue::FromCode(c.code, pos); }), "no error");
    // The generic reader must not move pos past a value it failed to read.
    EXPECT_EQ(pos, 0);
  }
  // A complete dataset followed by extra text is refused as a whole.
  EXPECT_EQ(ErrorOf([] { (void)TRpcDataSet::FromCode("DS=0;ROWS=0;X"); }),
            "ERpcInfo: String contains more data than expected.");
  // A failed read leaves the dataset empty.
  TRpcDataSet ds;
  std::int64_t pos = 0;
  // The field and first row are already read when the second row, a bare integer, fails. The
  // dataset must still end with no fields and no rows.
  EXPECT_NE(ErrorOf([&] { ds.from_Code("DS=1;a:S,1,F;ROWS=2;AR=0;I=1;", pos); }), "no error");
  EXPECT_EQ(ds.FieldCount(), 0);
  EXPECT_EQ(ds.RowCount(), 0);
  EXPECT_EQ(ds.toCode(), "DS=0;ROWS=0;");
}

TEST(DataSetCodeTest, NullRowsRoundTrip) {
  // X= marks a null row. Null rows stay null, and are not turned into empty arrays, through
  // reading, writing and copying. The cursor starts on row 0, which is null, so RowData is
  // nullptr.
  const std::string code = "DS=1;a:I,0,F;ROWS=3;X=;AR=1;I=4;X=;";
  auto ds = TRpcDataSet::FromCode(code);
  EXPECT_EQ(ds->RowCount(), 3);
  EXPECT_EQ(ds->RowData(), nullptr);
  EXPECT_EQ(ds->toCode(), code);
  EXPECT_EQ(ds->copyOf()->toCode(), code);
}

TEST(DataSetCodeTest, RowsFarLargerThanTheFirstOnesAreWhole) {
  // The writer sizes its buffer from the first rows; here they are null and
  // the later ones long, so the output must outgrow that estimate intact.
  for (int rows : {1, 64, 65, 300}) {
    SCOPED_TRACE(rows);
    TRpcDataSet ds;
    ds.SetField(u"T", ft_WideString, 0, false);
    std::string expected = "DS=1;T:W,0,F;ROWS=" + std::to_string(rows) + ";";
    for (int r = 0; r < rows; ++r) {
      ds.Append();
      if (r < 64) {
        expected += "X=;";
        continue;
      }
      // Row r holds 100 + r copies of a character that takes two UTF-8 bytes, so row 64 has 164
      // characters and its T= count is 328.
      const std::u16string text(static_cast<std::size_t>(100 + r), u'\u00e9');
      ds.SetAsText(u"T", text);
      expected += "AR=1;T=" + std::to_string(text.size() * 2) + "\"" + Utf8(text) + "\";";
    }
    const std::string code = ds.toCode();
    EXPECT_EQ(code, expected);
    EXPECT_EQ(TRpcDataSet::FromCode(code)->toCode(), code);
  }
}

// A fresh dataset sits at row 0 with no rows, which counts as both Bof and Eof.
TEST(DataSetNavigationTest, NewDataSet) {
  TRpcDataSet ds;
  EXPECT_EQ(ds.RowCount(), 0);
  EXPECT_EQ(ds.Row(), 0);
  EXPECT_TRUE(ds.Bof());
  EXPECT_TRUE(ds.Eof());
}

TEST(DataSetNavigationTest, MovesAndBounds) {
  TRpcDataSet ds;
  for (int i = 0; i < 3; ++i) {
    ds.Append();
    // Storing into a field that does not exist yet adds the field, here n as an integer.
    ds.SetAsInteger(u"n", i);
  }
  ds.First();
  EXPECT_FALSE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  ds.Prior();
  EXPECT_EQ(ds.Row(), -1);
  EXPECT_TRUE(ds.Bof());
  ds.Prior();
  EXPECT_EQ(ds.Row(), -1);  // never below -1
  for (int i = 0; i < 5; ++i) ds.Next();
  EXPECT_EQ(ds.Row(), 3);  // stops at RowCount
  EXPECT_TRUE(ds.Eof());
  // SetRow refuses only rows below -1. Rows past the end are accepted and read as null rather than
  // failing.
  EXPECT_EQ(ErrorOf([&] { ds.SetRow(-2); }),
            "ERpcInfo: Can not move to a Row beyond Bof, index out of bounds.");
  ds.SetRow(10);
  EXPECT_EQ(ds.asInteger(u"n"), 0);  // beyond the end reads as null
  EXPECT_TRUE(ds.isNull(u"n"));
}

TEST(DataSetNavigationTest, InsertAppendDelete) {
  TRpcDataSet ds;
  ds.Append();
  EXPECT_EQ(ds.RowCount(), 1);
  EXPECT_EQ(ds.Row(), 0);
  ds.SetAsInteger(u"ID", 1);
  EXPECT_EQ(ds.GetFieldType(u"ID"), ft_Integer);
  EXPECT_EQ(ds.GetFieldSize(u"ID"), 0);

  TRpcDataSet gap;
  // Insert beyond the end fills the gap: at row 5 of an empty dataset it makes six rows and stays
  // on the inserted one.
  gap.SetRow(5);
  gap.Insert();
  EXPECT_EQ(gap.RowCount(), 6);
  EXPECT_EQ(gap.Row(), 5);

  TRpcDataSet three;
  for (int i = 0; i < 3; ++i) {
    three.Append();
    three.SetAsInteger(u"n", i);
  }
  three.SetRow(1);
  three.Insert();  // a null row before the old row 1
  EXPECT_EQ(three.RowCount(), 4);
  EXPECT_TRUE(three.isNull(u"n"));
  three.Next();
  EXPECT_EQ(three.asInteger(u"n"), 1);
  three.Delete();  // deleting the row at 2 shows the one that followed
  EXPECT_EQ(three.asInteger(u"n"), 2);
  three.Delete();  // the last row: Row steps back
  EXPECT_EQ(three.Row(), 1);
  EXPECT_EQ(three.RowCount(), 2);

  // Deleting the only row leaves Row at 0, which now equals RowCount, so a second Delete is after
  // the last row; at -1 it is before the first.
  TRpcDataSet one;
  one.Append();
  one.Delete();
  EXPECT_EQ(one.RowCount(), 0);
  EXPECT_EQ(one.Row(), 0);
  EXPECT_EQ(ErrorOf([&] { one.Delete(); }), "ERpcInfo: Can not delete a row after last row.");
  one.SetRow(-1);
  EXPECT_EQ(ErrorOf([&] { one.Delete(); }), "ERpcInfo: Can not delete a row before first row.");
}

TEST(DataSetNavigationTest, RowData) {
  TRpcDataSet ds;
  // RowData can only be set on an existing row, so an empty dataset refuses it.
  EXPECT_EQ(ErrorOf([&] { ds.SetRowData(std::make_unique<TRpcArray>()); }),
            "ERpcInfo: Can not assign RowData to non-existing Row.");
  ds.Append();
  EXPECT_EQ(ds.RowData(), nullptr);
  auto row = std::make_unique<TRpcArray>();
  row->SetAsText(0, u"x");
  TRpcArray* raw = row.get();
  ds.SetField(u"a", ft_String, 1, false);
  ds.SetRowData(std::move(row));
  EXPECT_EQ(ds.RowData(), raw);
  EXPECT_EQ(ds.asText(u"a"), u"x");
  ds.SetRowData(std::unique_ptr<TRpcArray>(raw));  // the same array: nothing happens
  EXPECT_EQ(ds.RowData(), raw);
  // Clear drops fields and rows and puts the cursor back at 0.
  ds.Clear();
  EXPECT_EQ(ds.FieldCount(), 0);
  EXPECT_EQ(ds.RowCount(), 0);
  EXPECT_EQ(ds.Row(), 0);
}

TEST(DataSetCellTest, StoresInferTypesOnce) {
  struct Case {
    const char* name;
    std::function<void(TRpcDataSet&)> store;
    TRpcFieldTypes type;
  };
  // The field type comes from the kind of value stored. A cardinal becomes a large integer, a byte
  // array a blob, a new record ADT, and a 16-bit integer variant an integer.
  const Case cases[] = {
      {"text", [](TRpcDataSet& d) { d.SetAsText(u"f", u"x"); }, ft_String},
      {"string", [](TRpcDataSet& d) { d.SetAsString(u"f", u"x"); }, ft_String},
      {"wide", [](TRpcDataSet& d) { d.SetAsWideString(u"f", u"x"); }, ft_WideString},
      {"largeint", [](TRpcDataSet& d) { d.SetAsLargeInt(u"f", 1); }, ft_Largeint},
      {"cardinal", [](TRpcDataSet& d) { d.SetAsCardinal(u"f", 1); }, ft_Largeint},
      {"float", [](TRpcDataSet& d) { d.SetAsFloat(u"f", 1); }, ft_Float},
      {"currency", [](TRpcDataSet& d) { d.SetAsCurrency(u"f", 1); }, ft_Currency},
      {"date", [](TRpcDataSet& d) { d.SetAsDateTime(u"f", 1); }, ft_DateTime},
      {"boolean", [](TRpcDataSet& d) { d.SetAsBoolean(u"f", true); }, ft_Boolean},
      {"bytes", [](TRpcDataSet& d) { d.SetAsByteArray(u"f", {1}); }, ft_Blob},
      {"record", [](TRpcDataSet& d) { d.NewRecord(u"f"); }, ft_ADT},
      {"variant", [](TRpcDataSet& d) { d.SetAsValue(u"f", Variant::Int16(1)); }, ft_Integer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRpcDataSet ds;
    ds.Append();
    c.store(ds);
    // The lookup by F also checks that field names match regardless of case.
    EXPECT_EQ(ds.GetFieldType(u"F"), c.type);
  }
  // A known type never changes through stores.
  TRpcDataSet ds;
  ds.Append();
  ds.SetAsText(u"f", u"x");
  ds.Append();
  ds.SetAsInteger(u"f", 5);
  EXPECT_EQ(ds.GetFieldType(u"f"), ft_String);
  // The field type stays string while this cell holds an integer, so field type and value type can
  // differ.
  EXPECT_EQ(ds.GetValueType(u"f"), rpc_Integer);
}

TEST(DataSetCellTest, NullsAndMissingRows) {
  TRpcDataSet ds;
  ds.Append();
  ds.SetIsNull(u"never", true);  // a null never adds a field
  EXPECT_EQ(ds.FieldCount(), 0);
  ds.SetAsInteger(u"a", 1);
  ds.SetAsInteger(u"b", 2);
  ds.SetIsNull(u"b", true);  // the last cell: the row's array shortens
  EXPECT_EQ(ds.RowData()->Count(), 1);
  ds.SetRow(3);                // beyond the last row
  ds.SetIsNull(u"a", true);    // nothing happens
  EXPECT_EQ(ds.RowCount(), 1);
  ds.SetAsInteger(u"b", 9);    // null rows are added up to it
  EXPECT_EQ(ds.RowCount(), 4);
  // Row 0 is a one-cell array because its trailing null b was trimmed. Rows 1 and 2 are null. Row
  // 3 needs a leading null cell to place b at index 1.
  EXPECT_EQ(ds.toCode(), "DS=2;a:I,0,F;b:I,0,F;ROWS=4;AR=1;I=1;X=;X=;AR=2;X=;I=9;");
}

TEST(DataSetCellTest, StoreErrors) {
  TRpcDataSet ds;
  ds.SetRow(-1);
  EXPECT_EQ(ErrorOf([&] { ds.SetAsInteger(u"a", 1); }), "ERpcInfo: TRpcDataSet.SetObject: Row index beyond Bof.");
  // The row is checked before the name, so an empty name at row -1 still reports the row error. At
  // row 0 the empty name is reported instead.
  EXPECT_EQ(ErrorOf([&] { ds.SetAsInteger(u"", 1); }), "ERpcInfo: TRpcDataSet.SetObject: Row index beyond Bof.");
  ds.SetRow(0);
  EXPECT_EQ(ErrorOf([&] { ds.SetAsInteger(u"", 1); }),
            "ERpcInfo: TRpcDataSet.SetObject: Fields without a name not allowed. Set Field Data by using a Field Name.");
  EXPECT_EQ(ErrorOf([&] { ds.SetFieldType(u"", ft_String); }), "ERpcInfo: Can not set field type without field name.");
  EXPECT_EQ(ErrorOf([&] { ds.SetFieldSize(u"", 1); }), "ERpcInfo: Can not set field size without field name.");
  EXPECT_EQ(ErrorOf([&] { ds.SetFieldRequired(u"", true); }),
            "ERpcInfo: Can not set required property for field without a field name.");
  ds.NewArray(u"list");
  // Once a cell holds an array, storing text into it is refused until it is set to null. The
  // message uses the name as given, and the cell keeps its array.
  EXPECT_EQ(ErrorOf([&] { ds.SetAsText(u"LIST", u"x"); }),
            "ERpcInfo: Value of type TRpcArray allready assigned to \"LIST\".\r\nSet [LIST] to NULL before assigning a different object.");
  EXPECT_EQ(ds.GetValueType(u"list"), rpc_Array);
}

TEST(DataSetCellTest, StoresByFieldNumber) {
  TRpcDataSet ds;
  ds.SetField(u"a", ft_Unknown, 0, false);
  ds.SetField(u"b", ft_Unknown, 0, false);
  ds.Append();
  // A field number addresses the cell directly, and an ft_Unknown field takes its type from the
  // stored object.
  ds.SetFieldObject(1, std::make_unique<TRpcTextValue>(u"x"));
  EXPECT_EQ(ds.asText(u"b"), u"x");
  EXPECT_EQ(ds.GetFieldType(u"b"), ft_String);
  EXPECT_EQ(ErrorOf([&] { ds.SetFieldObject(2, std::make_unique<TRpcTextValue>()); }),
            "ERpcInfo: TRpcDataSet.SetObject: field index out of range.");
  // Storing nullptr hands back the previous object and leaves the cell null.
  auto back = ds.SetFieldObject(1, nullptr);
  EXPECT_NE(back, nullptr);
  EXPECT_TRUE(ds.isNull(u"b"));
}

TEST(DataRowTest, ViewsShareStorageAndFixTheirRow) {
  auto ds = TRpcDataSet::FromCode(kIdNameCode);
  auto view = TRpcDataRow::CreateFromRpcDataSet(ds.get());
  ds->Next();
  EXPECT_EQ(view->asText(u"NAME"), u"An");  // the view stays on row 0
  EXPECT_EQ(ds->asInteger(u"ID"), 2);
  // A write through the view lands in the dataset's storage and shows once the dataset returns to
  // row 0.
  view->SetAsText(u"NAME", u"B\u00ecnh");
  ds->First();
  EXPECT_EQ(ds->asText(u"NAME"), u"B\u00ecnh");
  EXPECT_EQ(view->FieldCount(), 2);
  EXPECT_EQ(view->FieldName(1), u"NAME");
  EXPECT_EQ(view->FieldType(0), ft_Integer);
  view.reset();  // leaves the dataset's storage alone
  EXPECT_EQ(ds->RowCount(), 2);

  EXPECT_EQ(ErrorOf([] { (void)TRpcDataRow::CreateFromRpcDataSet(nullptr); }),
            "ERpcInfo: Can not create TRpcDataRow from NIL.");
}

TEST(DataRowTest, RefusedOperations) {
  TRpcDataSet ds;
  auto view = TRpcDataRow::CreateFromRpcDataSet(&ds);
  TRpcHugeString buf;
  std::int64_t pos = 0;
  // Each operation that would act on the whole dataset, its type or its code is refused on a view,
  // with a message naming the method.
  const std::pair<std::string, std::function<void()>> cases[] = {
      {"Clear", [&] { view->Clear(); }},
      {"CopyFrom", [&] { view->CopyFrom(ds); }},
      {"copyOf", [&] { (void)view->copyOf(); }},
      {"GetType", [&] { (void)view->GetType(); }},
      {"TypeCheck", [&] { (void)view->TypeCheck(rpc_DataSet); }},
      {"to_Code", [&] { view->to_Code(buf); }},
      {"from_Code", [&] { view->from_Code("DS=0;ROWS=0;", pos); }},
  };
  for (const auto& [method, run] : cases) {
    SCOPED_TRACE(method);
    EXPECT_EQ(ErrorOf(run), "ERpcInfo: " + method + " method not available for TRpcDataRow");
  }
}

// ---- change records ---------------------------------------------------------

const char kUpdateCode[] =
    "AR=2;AR=1;I=2;DS=2;ID:I,0,F;NAME:S,20,F;ROWS=2;AR=2;I=2;T=2\"An\";AR=2;I=2;T=5\"B\xC3\xACnh\";";

TEST(DataSetChangesTest, OneUpdate) {
  TRpcFunctionInfo param(u"UID");
  param.SetAsCode(u"change_data", kUpdateCode);
  {
    // The record holds an action list with one update and a dataset whose two rows are the old and
    // new versions; OldRow reads row 0 and NewRow row 1.
    TRpcDataSetChanges changes(param.asObject(u"change_data"));
    EXPECT_EQ(changes.Action(), rds_Update);
    ASSERT_NE(changes.OldRow(), nullptr);
    ASSERT_NE(changes.NewRow(), nullptr);
    EXPECT_EQ(changes.OldRow()->asText(u"NAME"), u"An");
    EXPECT_EQ(changes.NewRow()->asText(u"NAME"), u"B\u00ecnh");
    EXPECT_EQ(changes.NewRow(), changes.NewRow());  // one view per action
    // Next moves past the single action without moving the dataset. After that, every accessor
    // reports none.
    changes.Next();
    EXPECT_TRUE(changes.Eof());
    EXPECT_EQ(changes.Action(), rds_None);
    EXPECT_EQ(changes.OldRow(), nullptr);
    EXPECT_EQ(changes.NewRow(), nullptr);
  }
  // The reader never destroys the record.
  EXPECT_EQ(param.asCode(u"change_data"), kUpdateCode);
}

TEST(DataSetChangesTest, WalksInsertUpdateDelete) {
  TRpcArray record;
  TRpcArray* actions = record.NewArray(0);
  actions->SetAsInteger(0, rds_Insert);
  actions->SetAsInteger(1, rds_Update);
  actions->SetAsInteger(2, rds_Delete);
  TRpcDataSet* rows = record.NewDataSet(1);
  // Rows follow action order: the insert uses row 0, the update rows 1 and 2, and the delete row
  // 3.
  for (int n : {1, 2, 3, 4}) {  // new, old, new, old
    rows->Append();
    rows->SetAsInteger(u"n", n);
  }
  TRpcDataSetChanges changes(&record);
  std::string walk;
  for (changes.First(); !changes.Eof(); changes.Next()) {
    walk += std::to_string(changes.Action()) + ":";
    walk += changes.OldRow() ? std::to_string(changes.OldRow()->asInteger(u"n")) : "-";
    walk += "/";
    walk += changes.NewRow() ? std::to_string(changes.NewRow()->asInteger(u"n")) : "-";
    walk += " ";
  }
  // Each step reads as action:old/new. The delete's old row 4 shows that Next moved two rows after
  // the update.
  EXPECT_EQ(walk, "1:-/1 2:2/3 3:4/- ");
  changes.Next();  // at the end: nothing happens
  EXPECT_TRUE(changes.Eof());
}

// The update needs two rows but the dataset holds one. The constructor accepts this, NewRow's view
// of the missing row reads as null, and OldRow still reads row 0.
TEST(DataSetChangesTest, ShortDataSetsStillWalk) {
  TRpcArray record;
  record.NewArray(0)->SetAsInteger(0, rds_Update);
  record.NewDataSet(1)->Append();
  record.asDataSet(1)->SetAsInteger(u"n", 1);
  TRpcDataSetChanges changes(&record);
  ASSERT_NE(changes.NewRow(), nullptr);
  EXPECT_TRUE(changes.NewRow()->isNull(u"n"));  // beyond the last row
  EXPECT_EQ(changes.OldRow()->asInteger(u"n"), 1);
}

TEST(DataSetChangesTest, MalformedRecords) {
  struct Case {
    const char* name;
    std::string code;  // empty: no record at all
    std::string error;
  };
  // With an empty code the holder stays empty and gives nullptr, which reaches the NIL case. With
  // a one-element array the second element is absent and is reported as not a DataSet.
  const Case cases[] = {
      {"none", "", "ERpcInfo: Can not create TRpcDataSetChanges from NIL"},
      {"not an array", "I=1;", "ERpcInfo: \"Changes\" object is invalid (not Array)"},
      {"no action list", "AR=2;I=1;DS=0;ROWS=0;", "ERpcInfo: \"Changes\" object is invalid (1st parameter is not an Array)"},
      {"no dataset", "AR=2;AR=0;AR=0;", "ERpcInfo: \"Changes\" object is invalid (2nd parameter is not a DataSet)"},
      {"missing dataset", "AR=1;AR=0;", "ERpcInfo: \"Changes\" object is invalid (2nd parameter is not a DataSet)"},
      {"no actions", "AR=2;AR=0;DS=0;ROWS=0;", "ERpcInfo: \"Changes\" Array is empty"},
      {"no rows", "AR=2;AR=1;I=1;DS=0;ROWS=0;", "ERpcInfo: \"Changes\" DataSet is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRpcValue holder;
    if (!c.code.empty()) holder.SetAsCode(c.code);
    EXPECT_EQ(ErrorOf([&] { TRpcDataSetChanges changes(holder.asObject()); }), c.error);
  }
  // A holder around the record is looked through.
  TRpcValue holder;
  holder.SetAsCode(kUpdateCode);
  // The holder itself is passed, not its object, so the constructor must look through it.
  TRpcDataSetChanges changes(&holder);
  EXPECT_EQ(changes.Action(), rds_Update);
}

}  // namespace
}  // namespace vorn
