// "select" and "multi_select" on a real database.

#include "functions_test_support.h"

namespace vorn::functions_test {
namespace {

using QueryTest = FunctionsTest;
using QueryInBothModesTest = InBothModes<FunctionsTest>;
// Each TEST_P runs once for each value of the Bool parameter, and ModeName names the two runs.
INSTANTIATE_TEST_SUITE_P(Modes, QueryInBothModesTest, ::testing::Bool(), ModeName);
using Rows = std::vector<std::string>;

TEST_P(QueryInBothModesTest, SelectReturnsEveryRowWithTheQueryFieldsAndCommits) {
  // 5000000000 needs more than 32 bits, so USERID comes back as Largeint; BIG has no HO_TEN, which
  // prints as <null>.
  Exec("INSERT INTO USERS (USERID, ma_Dv2, USERNAME) VALUES (5000000000, 'DV02', 'BIG');");
  CallBuilder call(u"select");
  call.Text(u"table", u"select USERID, USERNAME, HO_TEN from USERS order by USERID");
  std::unique_ptr<TRpcValue> result = Run(call);
  TRpcDataSet* ds = result->asDataSet();
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(DataSetFields(*ds), "USERID,USERNAME,HO_TEN");
  EXPECT_EQ(ds->GetFieldType(u"USERID"), ft_Largeint);
  EXPECT_EQ(ds->GetFieldType(u"USERNAME"), ft_WideString);
  EXPECT_TRUE(ds->GetFieldRequired(u"USERNAME"));
  EXPECT_EQ(DataSetRows(*ds), (Rows{"1|ADMIN|Nguyễn Văn Quản Trị", "2|KETOAN|Trần Thị Kế Toán",
                                    "5000000000|BIG|<null>"}));
  EXPECT_FALSE(InTransaction()) << "the default transaction is committed after the rows were read";
}

TEST_P(QueryInBothModesTest, ALastMomentOfADayStaysInItsDay) {
  // The database keeps a tenth of a millisecond; rounding to milliseconds
  // never carries a time of day to the next midnight.
  struct Case {
    const char* cast;
    const char* text;
  };
  // The first and third cases read .9999 as .999 and stay in their day; the last rounds .0095 up
  // to 10 ms, printed as ".10".
  const Case cases[] = {
      {"cast('23:59:59.9999' as time)", "23:59:59.999"},
      {"cast('00:00:00.0000' as time)", ""},  // day 0 with no time: the empty date-time
      {"cast('2024-01-05 23:59:59.9999' as timestamp)", "2024-1-5 23:59:59.999"},
      {"cast('9999-12-31 23:59:59.9999' as timestamp)", "9999-12-31 23:59:59.999"},
      {"cast('2024-01-05 10:03:07.0095' as timestamp)", "2024-1-5 10:3:7.10"},  // within the day it rounds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cast);
    CallBuilder call(u"select");
    // Wraps each cast in a one-row select, so every case yields exactly one row with one column.
    call.Text(u"table", Utf16FromUtf8(std::string("select ") + c.cast + " as V from rdb$database"));
    std::unique_ptr<TRpcValue> result = Run(call);
    ASSERT_NE(result->asDataSet(), nullptr);
    EXPECT_EQ(DataSetRows(*result->asDataSet()), (Rows{c.text}));
  }
}

// A read is committed without writing anything, and a statement that writes
// keeps working: its write is committed as before.
TEST_P(QueryInBothModesTest, SelectReadsReadOnlyAndStillCommitsWhatItsStatementWrites) {
  // sel_rows is selectable and inserts 7 for each time it is read; sel_put is executable and
  // inserts 8.
  Exec("create table sel_log (n integer);"
       "set term ^ ;"
       "create procedure sel_rows returns (n integer) as begin"
       "  insert into sel_log values (7); n = 7; suspend; end^"
       "create procedure sel_put returns (n integer) as begin"
       "  insert into sel_log values (8); n = 8; end^"
       "set term ; ^");
  struct Case {
    const char* what;
    const char16_t* sql;
    Rows rows;
    Rows logged;  // sel_log afterwards
  };
  // sel_log grows from case to case because each statement's write is committed: 7, then 7 and 8,
  // then 7, 8 and 9; the plain select reads mon$read_only as 1.
  const Case cases[] = {
      {"a plain select",
       u"select mon$read_only from mon$transactions where mon$transaction_id = current_transaction",
       {"1"}, {}},
      {"rows of a procedure that writes", u"select n from sel_rows", {"7"}, {"7"}},
      {"a procedure run for its outputs", u"execute procedure sel_put", {"8"}, {"7", "8"}},
      {"an insert returning", u"insert into sel_log values (9) returning n", {"9"}, {"7", "8", "9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallBuilder call(u"select");
    call.Text(u"table", c.sql);
    std::unique_ptr<TRpcValue> result = Run(call);
    ASSERT_NE(result->asDataSet(), nullptr);
    EXPECT_EQ(DataSetRows(*result->asDataSet()), c.rows);
    // Every case ends with no transaction left open.
    EXPECT_FALSE(InTransaction());
    EXPECT_EQ(TableRows(u"select n from sel_log order by n"), c.logged);
  }

  // Work another call left open on the connection is committed by the select.
  CallBuilder multi(u"multi_select");
  // sel_rows inserts another 7 inside multi_select's open transaction.
  multi.Text(u"sql1", u"select n from sel_rows").Text(u"sql2", u"select 1 from rdb$database");
  (void)Run(multi);
  ASSERT_TRUE(InTransaction()) << "multi_select leaves its queries' transaction open";
  // Still 3: the 7, 8 and 9 from the cases, while multi_select's insert is not yet committed.
  EXPECT_EQ(TableRows(u"select count(*) from sel_log"), (Rows{"3"}));
  CallBuilder select(u"select");
  select.Text(u"table", u"select 1 from rdb$database");
  (void)Run(select);
  EXPECT_FALSE(InTransaction());
  // The select's commit also commits multi_select's insert, which makes 4 rows.
  EXPECT_EQ(TableRows(u"select count(*) from sel_log"), (Rows{"4"}));
}

TEST_F(QueryTest, SelectWithoutRowsKeepsTheFieldDefinitions) {
  CallBuilder call(u"select");
  // 1 = 0 matches no row, but both field definitions still come back, with names in upper case.
  call.Text(u"table", u"select ma_dv2, TEN1 from dmdv where 1 = 0");
  std::unique_ptr<TRpcValue> result = Run(call);
  ASSERT_NE(result->asDataSet(), nullptr);
  EXPECT_EQ(DataSetFields(*result->asDataSet()), "MA_DV2,TEN1");
  EXPECT_EQ(result->asDataSet()->RowCount(), 0);
}

TEST_F(QueryTest, ParameterListsBindByNameWithoutRegardToCase) {
  // The statement tells a NULL parameter (every row) from a bound one (the
  // unit named).
  const std::u16string sql =
      u"select ma_dv2 from dmdv where cast(:pdv as varchar(20)) is null or ma_dv2 = :pdv "
      u"order by ma_dv2";
  struct Case {
    const char* what;
    std::function<void(TRpcFunctionInfo&)> qpara;
    Rows expected;
  };
  // Appends one qpara record at the end of the list with pname and, when given, pvalue.
  auto item = [](TRpcArray* list, std::u16string_view pname, const Variant* pvalue) {
    TRpcRecord* r = list->NewRecord(list->Count());
    r->SetAsText(u"pname", pname);
    if (pvalue != nullptr) r->SetAsValue(u"pvalue", *pvalue);
  };
  const Variant dv02 = Variant::UString(u"DV02");
  const Variant dv01 = Variant::UString(u"DV01");
  const Case cases[] = {
      {"no list", [](TRpcFunctionInfo&) {}, {"DV01", "DV02"}},
      {"capital name binds the small-letter parameter",
       [&](TRpcFunctionInfo& c) { item(c.NewArray(u"qpara"), u"PDV", &dv02); }, {"DV02"}},
      {"the later item for a parameter wins",
       [&](TRpcFunctionInfo& c) {
         // Both items name the same parameter; the later one, DV02, is the one bound.
         TRpcArray* list = c.NewArray(u"qpara");
         item(list, u"pdv", &dv01);
         item(list, u"Pdv", &dv02);
       },
       {"DV02"}},
      {"an item without pvalue binds NULL",
       [&](TRpcFunctionInfo& c) { item(c.NewArray(u"qpara"), u"pdv", nullptr); }, {"DV01", "DV02"}},
      {"items that are not records are skipped",
       [&](TRpcFunctionInfo& c) {
         // Items 0 and 1 are text and an array, so they are skipped; only the record at index 2
         // binds pdv to DV01.
         TRpcArray* list = c.NewArray(u"qpara");
         list->SetAsText(0, u"pdv");
         list->NewArray(1)->SetAsText(0, u"pdv");
         item(list, u"pdv", &dv01);
       },
       {"DV01"}},
      {"unknown and empty names are skipped",
       [&](TRpcFunctionInfo& c) {
         // Neither name matches, so pdv stays NULL and every row is returned.
         TRpcArray* list = c.NewArray(u"qpara");
         item(list, u"nope", &dv01);
         item(list, u"", &dv01);
       },
       {"DV01", "DV02"}},
      {"a list that is not an array binds nothing",
       [&](TRpcFunctionInfo& c) {
         // qpara as a record rather than an array is ignored, even though it names pdv.
         TRpcRecord* r = c.NewRecord(u"qpara");
         r->SetAsText(u"pname", u"pdv");
         r->SetAsText(u"pvalue", u"DV02");
       },
       {"DV01", "DV02"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRpcFunctionInfo call(u"select");
    call.SetAsText(u"table", sql);
    c.qpara(call);
    std::unique_ptr<TRpcValue> result = Run(call);
    ASSERT_NE(result->asDataSet(), nullptr);
    EXPECT_EQ(DataSetRows(*result->asDataSet()), c.expected);
  }
}

// An Int32 binds MA_TS0 = 2 and an 8-bit string binds the unit; both match the stored row.
TEST_F(QueryTest, ParameterValuesKeepTheirType) {
  CallBuilder call(u"select");
  call.Text(u"table", u"select TEN_TS from TS_DAT where MA_TS0 = :n and MA_DV2 = :dv")
      .Param(u"qpara", u"n", Variant::Int32(2))
      .Param(u"qpara", u"dv", Variant::String(u"DV01"));
  EXPECT_EQ(DataSetRows(*Run(call)->asDataSet()), (Rows{"Đất kho lưu trữ"}));
}

TEST_F(QueryTest, SelectFailures) {
  struct Case {
    const char* what;
    std::function<void(TRpcFunctionInfo&)> set;
    std::string message;  // exact, or a part of the database's text after "~"
  };
  const Case cases[] = {
      {"no table", [](TRpcFunctionInfo&) {}, "Table parameter required"},
      {"integer table", [](TRpcFunctionInfo& c) { c.SetAsInteger(u"table", 1); },
       "Table parameter required"},
      {"empty statement", [](TRpcFunctionInfo& c) { c.SetAsText(u"table", u""); },
       "~Unexpected end of command"},
      {"unknown column", [](TRpcFunctionInfo& c) { c.SetAsText(u"table", u"select nope from dmdv"); },
       "~NOPE"},
      {"a parameter value that is no scalar",
       [](TRpcFunctionInfo& c) {
         c.SetAsText(u"table", u"select * from dmdv where ma_dv2 = :p");
         TRpcRecord* item = c.NewArray(u"qpara")->NewRecord(0);
         item->SetAsText(u"pname", u"p");
         // pvalue is itself a record, so it cannot be converted to a parameter value.
         item->NewRecord(u"pvalue");
       },
       "Can not convert TRpcRecord to Variant."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRpcFunctionInfo call(u"select");
    c.set(call);
    const std::string message = Failure(call);
    // A leading "~" means the expected text only has to appear somewhere in the database's
    // message.
    if (c.message.starts_with("~")) {
      EXPECT_NE(message.find(c.message.substr(1)), std::string::npos) << message;
    } else {
      EXPECT_EQ(message, c.message);
    }
    // Whatever the failure, the connection has gone back to the pool.
    EXPECT_FALSE(AnySlotInUse());
  }
  // A string value passes the text check.
  TRpcFunctionInfo call(u"select");
  // An 8-bit string is accepted for table just as text is.
  call.SetAsString(u"table", u"select 1 from rdb$database");
  EXPECT_EQ(Run(call)->asDataSet()->RowCount(), 1);
}

TEST_P(QueryInBothModesTest, MultiSelectFillsOneDataSetPerStatement) {
  CallBuilder call(u"multi_select");
  // qpara1 binds only sql1 and qpara2 only sql2; with no sql3, sql4 still runs.
  call.Text(u"sql1", u"select ma_dv2 from dmdv where ma_dv2 = :u")
      .Param(u"qpara1", u"u", Variant::UString(u"DV02"))
      .Text(u"sql2", u"select MA_TS0 from TS_OTO where MA_DV2 = :u order by MA_TS0")
      .Param(u"qpara2", u"u", Variant::UString(u"DV01"))
      .Text(u"sql4", u"select count(*) from TS_NHA")
      .Text(u"NotFillData", u"T");
  std::unique_ptr<TRpcValue> result = Run(call);
  TRpcRecord* record = result->asRecord();
  ASSERT_NE(record, nullptr);
  // Datasets are named ds plus the statement number, so the gap leaves ds1, ds2 and ds4.
  ASSERT_EQ(record->FieldCount(), 3) << "no ds3 without sql3";
  EXPECT_EQ(Utf8(record->FieldName(0)), "ds1");
  EXPECT_EQ(Utf8(record->FieldName(1)), "ds2");
  EXPECT_EQ(Utf8(record->FieldName(2)), "ds4");
  EXPECT_EQ(DataSetRows(*record->asDataSet(u"ds1")), (Rows{"DV02"}));
  EXPECT_EQ(DataSetRows(*record->asDataSet(u"ds2")), (Rows{"1", "2"}));
  EXPECT_EQ(DataSetRows(*record->asDataSet(u"ds4")), (Rows{"1"}));

  // Adding sql3 puts ds3 in position 2, between ds2 and ds4, so the datasets follow statement
  // number.
  call->SetAsText(u"sql3", u"select ten_dv2 from dmdv where ma_dv2 = 'DV01'");
  result = Run(call);
  record = result->asRecord();
  ASSERT_EQ(record->FieldCount(), 4);
  EXPECT_EQ(Utf8(record->FieldName(2)), "ds3");
  EXPECT_EQ(DataSetRows(*record->asDataSet(u"ds3")), (Rows{"Phòng Tài chính"}));
}

TEST_F(QueryTest, MultiSelectFailures) {
  struct Case {
    const char* what;
    std::function<void(TRpcFunctionInfo&)> set;
    std::string message;
  };
  const Case cases[] = {
      {"sql1 checked first", [](TRpcFunctionInfo&) {}, "sql1 parameter required"},
      {"sql2 missing", [](TRpcFunctionInfo& c) { c.SetAsText(u"sql1", u"select 1 from rdb$database"); },
       "sql2 parameter required"},
      {"sql2 an integer",
       [](TRpcFunctionInfo& c) {
         // sql2 must be text; an integer is refused just as a missing sql2 is.
         c.SetAsText(u"sql1", u"select 1 from rdb$database");
         c.SetAsInteger(u"sql2", 2);
       },
       "sql2 parameter required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRpcFunctionInfo call(u"multi_select");
    c.set(call);
    EXPECT_EQ(Failure(call), c.message);
  }
  EXPECT_FALSE(AnythingBorrowed());

  // A faulty third statement fails the whole call; the connection goes back.
  CallBuilder call(u"multi_select");
  call.Text(u"sql1", u"select 1 from rdb$database")
      .Text(u"sql2", u"select 2 from rdb$database")
      .Text(u"sql3", u"select nope from rdb$database");
  // The call returns no datasets at all, only the database's error naming NOPE.
  EXPECT_NE(Failure(call).find("NOPE"), std::string::npos);
  EXPECT_FALSE(AnySlotInUse());
  // The same connection serves the next call.
  call->SetAsText(u"sql3", u"select 3 from rdb$database");
  // After the failure, the same call with a valid sql3 succeeds, which shows the connection is
  // usable again.
  EXPECT_EQ(DataSetRows(*Run(call)->asRecord()->asDataSet(u"ds3")), (Rows{"3"}));
}

}  // namespace
}  // namespace vorn::functions_test
