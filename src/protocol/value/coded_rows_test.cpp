// Rows appended in coded form must be indistinguishable from rows built as
// objects: the same code, and every later read or change seeing the same
// cells. Each test builds the same rows both ways and compares.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "protocol/value/rpc_info.h"
#include "protocol/value/value_test_util.h"

namespace vorn {
namespace {

using testing::Cells;
using testing::ErrorOf;
using namespace std::string_literals;

// A row as the code of each cell by field number; "" is a null cell.
using Row = std::vector<std::string>;

struct Field {
  const char16_t* name;
  TRpcFieldTypes type;
};

// One field per scalar type, and two left ft_Unknown for the first cell to decide.
const Field kFields[] = {
    {u"I", ft_Integer},  {u"K", ft_LongWord}, {u"L", ft_Largeint}, {u"O", ft_Largeint},
    {u"F", ft_Float},    {u"C", ft_BCD},      {u"D", ft_DateTime}, {u"B", ft_Boolean},
    {u"T", ft_WideString}, {u"S", ft_VarBytes}, {u"W", ft_WideString}, {u"E", ft_String},
    {u"V", ft_String},   {u"BS", ft_Blob},    {u"BA", ft_Blob},    {u"U1", ft_Unknown},
    {u"U2", ft_Unknown},
};
constexpr int kFieldCount = static_cast<int>(std::size(kFields));

const Row kFull = {"I=-7;", "K=4294967295;", "L=9000000000;", "O=12;", "F=2.5;", "C=12.5;",
                   "D=2024-3-1 6:0:0.0;", "B=T;", "T=6\"Ph\xC3\xB2ng\";", "S=2\"\x00\xff\";"s,
                   "W=4\"a\x00\x62\x00\";"s, "E=3\"bad\";", "V=1\"v\";", "BS=3\"\x01\x02\x03\";",
                   "BA=2\"xy\";", "I=5;", "T=1\"u\";"};

Row Nulls(std::initializer_list<int> null_fields) {
  Row r = kFull;
  for (int f : null_fields) r[static_cast<std::size_t>(f)].clear();
  return r;
}

// Builds `objects` with Append and a store per cell, and `coded` with one
// AppendCodedRow per row from a scratch array, as the database copy does.
void Fill(const std::vector<Row>& rows, TRpcDataSet& objects, TRpcDataSet& coded) {
  for (const Field& f : kFields) {
    objects.SetField(f.name, f.type, 0, false);
    coded.SetField(f.name, f.type, 0, false);
  }
  TRpcArray scratch;
  for (const Row& row : rows) {
    objects.Append();
    for (std::size_t j = 0; j < row.size(); ++j) {
      if (row[j].empty()) continue;
      objects.SetFieldObject(static_cast<int>(j), ReadWholeValue(row[j]));
      scratch.SetAsObject(static_cast<int>(j), ReadWholeValue(row[j]));
    }
    coded.AppendCodedRow(scratch);
    scratch.Clear();
  }
}

// Builds `coded` as the database copy does: each row's cells written as code
// one by one with TRpcRowCode, no array made.
void FillCellByCell(const std::vector<Row>& rows, TRpcDataSet& coded) {
  for (const Field& f : kFields) coded.SetField(f.name, f.type, 0, false);
  TRpcRowCode row_code;
  for (const Row& row : rows) {
    row_code.Clear();
    for (std::size_t j = 0; j < row.size(); ++j) {
      if (row[j].empty()) continue;
      row_code.Put(static_cast<int>(j), *ReadWholeValue(row[j]));
    }
    coded.AppendCodedRow(row_code);
  }
}

std::string Definitions(const TRpcDataSet& ds) {
  std::string out;
  for (int f = 0; f < ds.FieldCount(); ++f) {
    out += testing::Utf8(ds.FieldName(f)) + ":" + std::to_string(ds.FieldType(f)) + ";";
  }
  return out;
}

TEST(CodedRowsTest, CodeEqualsTheObjectBuiltDataSet) {
  std::vector<Row> many;
  for (int i = 0; i < 5000; ++i) {  // several chunks' worth
    Row r = Nulls({1, 2, 3});
    r[0] = "I=" + std::to_string(i) + ";";
    r[8] = "T=100\"" + std::string(100, static_cast<char>('a' + i % 26)) + "\";";
    many.push_back(r);
  }
  Row huge = kFull;  // one row bigger than a chunk, between small ones
  huge[14] = "BA=300000\"" + std::string(300000, '\x7f') + "\";";

  struct Case {
    const char* name;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {"no rows", {}},
      {"full row", {kFull}},
      {"nulls first", {Nulls({0, 1, 2, 3})}},
      {"nulls in the middle", {Nulls({5, 6, 7, 8})}},
      {"nulls last: a short row", {Nulls({13, 14, 15, 16})}},
      {"an all-null row between others", {kFull, Row{}, Nulls({0}), Row(kFieldCount)}},
      {"only null rows", {Row{}, Row{}}},
      {"unknown field types decided by a later row", {Nulls({15, 16}), Nulls({16}), kFull}},
      {"empty values", {{"I=;", "K=;", "L=;", "O=;", "F=;", "C=;", "D=;", "B=;", "T=;", "S=;",
                         "W=;", "E=;", "V=;", "BS=;", "BA=;", "B=;", "S=;"}}},
      {"quotes, semicolons and non-ASCII text", {{"", "", "", "", "", "", "", "",
                                                  "T=7\"a;\"b\xE1\xBA\xAF\";"}}},
      {"rows across chunks", many},
      {"a row bigger than a chunk", {kFull, huge, kFull}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRpcDataSet objects, coded;
    Fill(c.rows, objects, coded);
    EXPECT_EQ(coded.RowsCoded(), !c.rows.empty());
    EXPECT_EQ(coded.RowCount(), objects.RowCount());
    EXPECT_EQ(coded.Row(), objects.Row());
    EXPECT_EQ(Definitions(coded), Definitions(objects));
    const std::string code = coded.toCode();
    EXPECT_EQ(code, objects.toCode());
    // Written once at its final size, not grown by doubling.
    if (code.size() > 1000) {
      EXPECT_LE(code.capacity(), code.size() + 64);
    }
    EXPECT_EQ(coded.RowsCoded(), !c.rows.empty()) << "writing the code keeps the rows coded";

    TRpcDataSet cell_by_cell;
    FillCellByCell(c.rows, cell_by_cell);
    EXPECT_EQ(cell_by_cell.RowsCoded(), !c.rows.empty());
    EXPECT_EQ(cell_by_cell.Row(), objects.Row());
    EXPECT_EQ(Definitions(cell_by_cell), Definitions(objects));
    EXPECT_EQ(cell_by_cell.toCode(), code) << "cells written one by one";
    EXPECT_EQ(Cells(cell_by_cell), Cells(objects));

    EXPECT_EQ(Cells(coded), Cells(objects));
    EXPECT_FALSE(coded.RowsCoded());
    EXPECT_EQ(coded.toCode(), code) << "the same code once the rows are objects";

    // A result on its way out, held by the value the server writes.
    TRpcValue held_objects, held_coded;
    TRpcDataSet* released_objects = held_objects.NewDataSet();
    TRpcDataSet* released_coded = held_coded.NewDataSet();
    Fill(c.rows, *released_objects, *released_coded);
    for (TRpcValue* holder : {&held_objects, &held_coded}) {
      TRpcHugeString out;
      holder->WriteCodeAndRelease(out);
      EXPECT_EQ(out.view(), code);
      if (holder == &held_coded && code.size() > 1000) {
        EXPECT_LE(out.bytes().capacity(), code.size() + 64);
      }
    }
    EXPECT_EQ(released_coded->RowCount(), 0) << "the coded rows are given up";
  }
}

// A cell whose code cannot be written fails as an array holding it would,
// and leaves the row as it was; a row written as code after the rows became
// objects joins them as an object.
TEST(CodedRowsTest, RowCodeFailuresAndRowsAlreadyObjects) {
  TRpcRowCode row;
  row.Put(1, TRpcIntegerValue(5));
  TRpcArray array;
  array.SetAsObject(1, std::make_unique<TRpcIntegerValue>(5));
  array.SetAsObject(3, std::make_unique<TRpcDateTimeValue>(1e300));
  TRpcHugeString array_code;
  const std::string array_error = ErrorOf([&] { array.to_Code(array_code); });
  EXPECT_EQ(ErrorOf([&] { row.Put(3, TRpcDateTimeValue(1e300)); }), array_error);
  EXPECT_EQ(row.Count(), 2);
  EXPECT_EQ(row.Code(), "AR=2;X=;I=5;");
  ASSERT_EQ(row.CellTypes().size(), 1u);

  TRpcDataSet objects, mixed;
  for (TRpcDataSet* ds : {&objects, &mixed}) {
    for (const Field& f : kFields) ds->SetField(f.name, f.type, 0, false);
    ds->Append();
    ds->SetAsInteger(u"I", 1);
  }
  objects.Append();
  objects.SetAsInteger(u"K", 5);
  mixed.AppendCodedRow(row);
  EXPECT_FALSE(mixed.RowsCoded());
  EXPECT_EQ(mixed.Row(), 1);
  EXPECT_EQ(mixed.toCode(), objects.toCode());
  row.Clear();
  mixed.AppendCodedRow(row);
  EXPECT_EQ(mixed.RowCount(), 3);
  EXPECT_TRUE(mixed.isNull(u"I")) << "an empty row is a null row";
}

// The base rows every operation below starts from.
const std::vector<Row> kBase = {kFull, Row{}, Nulls({0, 9, 16}), Nulls({12, 13, 14, 15, 16})};

TEST(CodedRowsTest, EveryOperationSeesTheSameRows) {
  struct Case {
    const char* name;
    bool keeps_code;
    std::function<std::string(TRpcDataSet&)> run;  // what the operation observes
  };
  const Case cases[] = {
      {"navigation", true,
       [](TRpcDataSet& d) {
         std::string s;
         for (d.First(); !d.Eof(); d.Next()) s += std::to_string(d.Row()) + (d.Bof() ? "b" : "");
         d.Prior();
         d.SetRow(-1);
         s += std::to_string(d.Row()) + (d.Bof() ? "b" : "") + std::to_string(d.RowCount());
         d.SetRow(2);
         return s;
       }},
      {"field definitions", true,
       [](TRpcDataSet& d) {
         return Definitions(d) + std::to_string(d.GetFieldSize(u"t")) + std::to_string(d.FieldIndex(u"bs"));
       }},
      {"reading code into it is refused", true,
       [](TRpcDataSet& d) {
         std::int64_t pos = 0;
         return ErrorOf([&] { d.from_Code("DS=0;ROWS=0;", pos); });
       }},
      {"cells by name on the current row", false,
       [](TRpcDataSet& d) {
         d.SetRow(2);
         return std::to_string(d.isNull(u"I")) + testing::Utf8(d.asText(u"C")) +
                std::to_string(d.asFloat(u"F")) + testing::Utf8(d.asString(u"S")) +
                std::to_string(d.asLargeInt(u"L")) + d.asByteStream(u"BS")->bytes();
       }},
      {"cell by field number", false,
       [](TRpcDataSet& d) {
         const TRpcValueObject* o = d.FieldObject(8);
         return o == nullptr ? std::string("null") : o->toCode();
       }},
      {"RowData", false,
       [](TRpcDataSet& d) {
         d.SetRow(1);
         std::string s = d.RowData() == nullptr ? "null;" : "row;";
         d.SetRow(3);
         return s + d.RowData()->toCode();
       }},
      {"SetRowData", false,
       [](TRpcDataSet& d) {
         d.SetRow(0);
         auto row = std::make_unique<TRpcArray>();
         row->SetAsInteger(0, 99);
         d.SetRowData(std::move(row));
         return std::string();
       }},
      {"store a cell", false, [](TRpcDataSet& d) { d.SetRow(1); d.SetAsInteger(u"I", 42); return std::string(); }},
      {"store null", false, [](TRpcDataSet& d) { d.SetRow(0); d.SetIsNull(u"T", true); return std::string(); }},
      {"Delete", false,
       [](TRpcDataSet& d) {
         d.SetRow(1);
         d.Delete();
         d.SetRow(d.RowCount() - 1);
         d.Delete();
         return std::to_string(d.Row());
       }},
      {"Insert", false,
       [](TRpcDataSet& d) {
         d.SetRow(1);
         d.Insert();
         d.SetAsText(u"T", u"new");
         return std::string();
       }},
      {"Append", false, [](TRpcDataSet& d) { d.Append(); d.SetAsBoolean(u"B", true); return std::string(); }},
      {"AppendCodedRow after a read", false,
       [](TRpcDataSet& d) {
         (void)d.FieldObject(0);
         TRpcArray row;
         row.SetAsText(1, u"late");
         d.AppendCodedRow(row);
         return std::to_string(d.Row());
       }},
      {"Clear", false, [](TRpcDataSet& d) { d.Clear(); return std::to_string(d.RowCount()); }},
      {"CopyFrom", false,
       [](TRpcDataSet& d) {
         TRpcDataSet copy;
         copy.CopyFrom(d);
         return copy.toCode() + std::to_string(copy.Row()) + Cells(copy);
       }},
      {"copyOf", false, [](TRpcDataSet& d) { return d.copyOf()->toCode(); }},
      {"a row view reads and writes the shared rows", false,
       [](TRpcDataSet& d) {
         d.SetRow(2);
         auto view = TRpcDataRow::CreateFromRpcDataSet(&d);
         d.First();
         std::string s = view->asCode(u"T") + view->asCode(u"C");
         view->SetAsText(u"U2", u"via view");
         return s;
       }},
      {"Storage walks every row", false,
       [](TRpcDataSet& d) {
         std::string s;
         for (const auto& row : d.Storage().rows) s += row == nullptr ? "X;" : row->toCode();
         return s;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRpcDataSet objects, coded;
    Fill(kBase, objects, coded);
    ASSERT_TRUE(coded.RowsCoded());
    EXPECT_EQ(c.run(coded), c.run(objects));
    EXPECT_EQ(coded.RowsCoded(), c.keeps_code);
    EXPECT_EQ(coded.Row(), objects.Row());
    EXPECT_EQ(coded.toCode(), objects.toCode());
    EXPECT_EQ(Cells(coded), Cells(objects));
  }
}

TEST(CodedRowsTest, ExactValuesReadBack) {
  TRpcDataSet objects, coded;
  Fill(kBase, objects, coded);
  coded.First();
  EXPECT_EQ(coded.asInteger(u"I"), -7);
  EXPECT_EQ(coded.asCardinal(u"K"), 4294967295u);
  EXPECT_EQ(coded.asLargeInt(u"L"), 9000000000LL);
  EXPECT_EQ(coded.asCurrency(u"C"), 125000);
  EXPECT_DOUBLE_EQ(coded.asDateTime(u"D"), 45352.25);
  EXPECT_EQ(coded.asText(u"T"), u"Ph\u00f2ng");
  EXPECT_EQ(coded.asString(u"S"), std::u16string(u"\x00\xff", 2));
  EXPECT_EQ(coded.asWideString(u"W"), u"ab");
  EXPECT_EQ(coded.GetValueType(u"U1"), rpc_Integer);
  EXPECT_EQ(coded.GetFieldType(u"U1"), ft_Integer);
  EXPECT_EQ(coded.GetFieldType(u"U2"), ft_String);
}

TEST(CodedRowsTest, RowsThatCodeWouldNotGiveBackStayObjects) {
  TRpcDataSet ds;
  ds.SetField(u"a", ft_Unknown, 0, false);
  ds.SetField(u"b", ft_Unknown, 0, false);
  TRpcArray plain;
  plain.SetAsInteger(0, 1);
  ds.AppendCodedRow(plain);
  ASSERT_TRUE(ds.RowsCoded());

  TRpcArray nested;  // a container cell: it must stay the object it was
  nested.NewArray(1)->SetAsInteger(0, 2);
  nested.asArray(1)->SetAutoCreate(true);
  ds.AppendCodedRow(nested);
  EXPECT_FALSE(ds.RowsCoded());
  EXPECT_EQ(ds.RowCount(), 2);
  EXPECT_EQ(ds.Row(), 1);
  EXPECT_EQ(ds.GetFieldType(u"b"), ft_Array);
  EXPECT_EQ(ds.toCode(), "DS=2;a:I,0,F;b:AR,0,F;ROWS=2;AR=1;I=1;AR=2;X=;AR=1;I=2;");
  EXPECT_EQ(nested.asArray(1)->Count(), 1) << "the given row stays with the caller";
  ds.SetRow(1);
  EXPECT_TRUE(ds.RowData()->asArray(1)->AutoCreate()) << "not a copy read back from code";

  EXPECT_EQ(ErrorOf([&] {
              TRpcArray wide;
              wide.SetAsInteger(2, 1);
              ds.AppendCodedRow(wide);
            }),
            "ERpcInfo: TRpcDataSet.AppendCodedRow: more cells than fields.");
  EXPECT_EQ(ds.RowCount(), 2);
}

TEST(CodedRowsTest, ChangeRecordOverCodedRows) {
  TRpcArray record;
  record.NewArray(0)->SetAsInteger(0, rds_Update);
  TRpcDataSet* rows = record.NewDataSet(1);
  rows->SetField(u"ID", ft_Integer, 0, false);
  rows->SetField(u"NAME", ft_String, 20, false);
  TRpcArray row;
  row.SetAsInteger(0, 2);
  row.SetAsText(1, u"An");
  rows->AppendCodedRow(row);
  row.SetAsText(1, u"B\u00ecnh");
  rows->AppendCodedRow(row);

  TRpcDataSetChanges changes(&record);
  EXPECT_EQ(changes.Action(), rds_Update);
  EXPECT_EQ(changes.OldRow()->asText(u"NAME"), u"An");
  EXPECT_EQ(changes.NewRow()->asText(u"NAME"), u"B\u00ecnh");
  changes.Next();
  EXPECT_TRUE(changes.Eof());
}

}  // namespace
}  // namespace vorn
