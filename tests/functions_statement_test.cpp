// "runsql" and "ExecProc" on a real database.

#include "functions_test_support.h"

namespace vorn::functions_test {
namespace {

using StatementTest = FunctionsTest;
using StatementInBothModesTest = InBothModes<FunctionsTest>;
// Runs each TEST_P of this suite twice, with GetParam false for the embedded engine and true for a
// Firebird server named by the environment; ModeName labels the runs "Embedded" and "Remote".
INSTANTIATE_TEST_SUITE_P(Modes, StatementInBothModesTest, ::testing::Bool(), ModeName);
using Rows = std::vector<std::string>;

TEST_P(StatementInBothModesTest, RunSqlRunsTheStatementAndCommits) {
  CallBuilder insert(u"runsql");
  // The item named "MA" fills the placeholder :ma, so item names match placeholders whatever their
  // letter case; the select on ma_dv2 'DV09' below depends on that.
  insert.Text(u"table", u"insert into dmdv (ma_dv2, ten_dv2) values (:ma, :ten)")
      .Param(u"qpara", u"MA", Variant::UString(u"DV09"))
      .Param(u"qpara", u"ten", Variant::UString(u"Phòng Kế hoạch"));
  std::unique_ptr<TRpcValue> result = Run(insert);
  EXPECT_EQ(result->GetValueType(), rpc_Boolean);
  EXPECT_TRUE(result->asBoolean());
  // Slot 0's default transaction is closed once the call returns, so the handler committed before
  // giving the connection back.
  EXPECT_FALSE(InTransaction());
  // TableRows reads on a separate connection, so seeing the row proves the commit rather than an
  // uncommitted read on the same attachment.
  EXPECT_EQ(TableRows(u"select ten_dv2 from dmdv where ma_dv2 = 'DV09'"), (Rows{"Phòng Kế hoạch"}))
      << "committed: another connection sees it";

  CallBuilder no_row(u"runsql");
  no_row.Text(u"table", u"update dmdv set TEN1 = 'x' where ma_dv2 = 'NONE'");
  // The update matches no row, yet the call still returns true.
  EXPECT_TRUE(Run(no_row)->asBoolean()) << "the number of rows is not examined";

  // A list that is not an array: prepared, nothing bound, run with NULL.
  TRpcFunctionInfo unbound(u"runsql");
  unbound.SetAsText(u"table", u"update dmdv set TEN2 = :t where ma_dv2 = 'DV02'");
  // NewRecord makes qpara a record, not an array, so it is not read as a list and :t stays
  // unbound; NULL is then written, which TableRows shows as "<null>".
  TRpcRecord* item = unbound.NewRecord(u"qpara");
  item->SetAsText(u"pname", u"t");
  item->SetAsText(u"pvalue", u"x");
  EXPECT_TRUE(Run(unbound)->asBoolean());
  EXPECT_EQ(TableRows(u"select TEN2 from dmdv where ma_dv2 = 'DV02'"), (Rows{"<null>"}));
}

TEST_F(StatementTest, RunSqlFailures) {
  // Two setups fail the same way: no table parameter at all, and table given as the integer 1
  // instead of text.
  for (const auto& set : std::vector<std::function<void(TRpcFunctionInfo&)>>{
           [](TRpcFunctionInfo&) {}, [](TRpcFunctionInfo& c) { c.SetAsInteger(u"table", 1); }}) {
    TRpcFunctionInfo call(u"runsql");
    set(call);
    EXPECT_EQ(Failure(call), "Table parameter required");
  }
  // Slot 0 is still empty, so the table check happens before any connection is taken from the
  // pool.
  EXPECT_FALSE(AnythingBorrowed());

  CallBuilder duplicate(u"runsql");
  duplicate.Text(u"table", u"insert into dmdv (ma_dv2) values ('DV01')");
  // DV01 already exists in the demo data, so the insert breaks the key; Failure returns the
  // RpcError text in UTF-8.
  const std::string message = Failure(duplicate);
  EXPECT_TRUE(message.starts_with("violation of PRIMARY or UNIQUE KEY constraint")) << message;
  EXPECT_TRUE(InTransaction()) << "no rollback: the transaction stays as the database left it";
}

TEST_P(StatementInBothModesTest, ExecProcRunsTheNamedProcedureAndCommits) {
  CallBuilder call(u"ExecProc");
  call.Text(u"procname", u"ghi_nhat_ky")  // an unquoted name: any letter case
      .Param(u"qpara", u"p_ma_dv2", Variant::UString(u"DV01"))
      .Param(u"qpara", u"P_NOI_DUNG", Variant::UString(u"Đăng nhập"));
  std::unique_ptr<TRpcValue> result = Run(call);
  EXPECT_EQ(result->GetValueType(), rpc_Boolean);
  EXPECT_TRUE(result->asBoolean());
  EXPECT_FALSE(InTransaction());
  // Items named in either letter case bind to the procedure's inputs, giving the single row
  // "DV01|Đăng nhập".
  EXPECT_EQ(TableRows(u"select MA_DV2, NOI_DUNG from NHAT_KY"), (Rows{"DV01|Đăng nhập"}));

  // Without a list the inputs stay NULL.
  CallBuilder bare(u"ExecProc");
  bare.Text(u"procname", u"GHI_NHAT_KY");
  EXPECT_TRUE(Run(bare)->asBoolean());
  // Exactly one row with both columns NULL shows the procedure ran with its inputs unset.
  EXPECT_EQ(TableRows(u"select count(*) from NHAT_KY where MA_DV2 is null and NOI_DUNG is null"),
            (Rows{"1"}));
}

TEST_F(StatementTest, ExecProcRefusesWhatIsNotAKnownProcedure) {
  struct Case {
    std::u16string name;
    bool with_list;
    std::string message;
  };
  // Each message is "Lỗi3: ", then the name as given, then the name again in quotes; even the
  // empty name gets this message. A name carrying further statements is looked up whole and
  // refused.
  const Case cases[] = {
      {u"NO_SUCH_PROC", true, "Lỗi3: NO_SUCH_PROCKhông có thủ tục \"NO_SUCH_PROC\" trên máy chủ"},
      {u"NO_SUCH_PROC", false, "Lỗi3: NO_SUCH_PROCKhông có thủ tục \"NO_SUCH_PROC\" trên máy chủ"},
      {u"GHI_NHAT_KY(NULL, NULL); DELETE FROM NHAT_KY; --", false,
       "Lỗi3: GHI_NHAT_KY(NULL, NULL); DELETE FROM NHAT_KY; --Không có thủ tục \"GHI_NHAT_KY(NULL, "
       "NULL); DELETE FROM NHAT_KY; --\" trên máy chủ"},
      {u"GHI\"NHAT_KY", false, "Lỗi3: GHI\"NHAT_KYKhông có thủ tục \"GHI\"NHAT_KY\" trên máy chủ"},
      {u"\"GHI_NHAT_KY\"", false,
       "Lỗi3: \"GHI_NHAT_KY\"Không có thủ tục \"\"GHI_NHAT_KY\"\" trên máy chủ"},
      {u"", false, "Lỗi3: Không có thủ tục \"\" trên máy chủ"},
  };
  // Committed on a separate connection, so the check after the loop shows that no refused name
  // deleted anything.
  Exec("INSERT INTO NHAT_KY (ID, NOI_DUNG) VALUES (1, 'kept');");
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.name));
    CallBuilder call(u"ExecProc");
    call.Text(u"procname", c.name);
    // Only the first two cases differ in the list; with or without it the unknown name gives the
    // same message.
    if (c.with_list) call.Param(u"qpara", u"P_MA_DV2", Variant::UString(u"DV01"));
    EXPECT_EQ(Failure(call), c.message);
    // The lookup used the pool connection, and its transaction stays open after the refusal.
    EXPECT_TRUE(InTransaction()) << "no rollback before the procedure runs";
  }
  EXPECT_EQ(TableRows(u"select NOI_DUNG from NHAT_KY"), (Rows{"kept"}));

  for (const auto& set : std::vector<std::function<void(TRpcFunctionInfo&)>>{
           [](TRpcFunctionInfo&) {}, [](TRpcFunctionInfo& c) { c.SetAsInteger(u"procname", 1); }}) {
    TRpcFunctionInfo call(u"ExecProc");
    set(call);
    // Mirrors the runsql check: a missing procname or a non-text one is refused with this message.
    EXPECT_EQ(Failure(call), "Stored Procedure parameter required");
  }
}

TEST_F(StatementTest, ExecProcNamesTheParameterItemThatFailed) {
  CallBuilder call(u"ExecProc");
  call.Text(u"procname", u"GHI_NHAT_KY").Param(u"qpara", u"P_MA_DV2", Variant::UString(u"DV01"));
  // Appends a second item at index 1 of the array that Param created.
  TRpcRecord* second = call->asArray(u"qpara")->NewRecord(1);
  second->SetAsText(u"pname", u"P_NOI_DUNG");
  second->NewRecord(u"pvalue");  // no scalar: cannot be bound
  EXPECT_EQ(Failure(call),
            "Lỗi3: GHI_NHAT_KYpname:P_NOI_DUNGPvalue: ()Can not convert TRpcRecord to Variant.");
  // The first item was valid, but the failure in the second one kept the procedure from running at
  // all.
  EXPECT_EQ(TableRows(u"select count(*) from NHAT_KY"), (Rows{"0"}));
}

TEST_P(StatementInBothModesTest, ExecProcReadsEachValueAsItsParametersType) {
  Exec(
      "CREATE TABLE KIEU (SO INTEGER, NHO SMALLINT, TIEN NUMERIC(18,2), CO BOOLEAN, NGAY DATE,\n"
      "  GIO TIME, LUC TIMESTAMP, TEN VARCHAR(10));\n"
      "SET TERM ^ ;\n"
      "CREATE PROCEDURE P_KIEU (P_SO INTEGER, P_NHO SMALLINT, P_TIEN NUMERIC(18,2), P_CO BOOLEAN,\n"
      "  P_NGAY DATE, P_GIO TIME, P_LUC TIMESTAMP, P_TEN VARCHAR(10)) AS BEGIN\n"
      "  INSERT INTO KIEU VALUES (:P_SO, :P_NHO, :P_TIEN, :P_CO, :P_NGAY, :P_GIO, :P_LUC, :P_TEN);\n"
      "END^\n"
      "SET TERM ; ^\n");
  auto text = [](const char16_t* t) { return Variant::UString(t); };
  // Texts as a client sends them, read as the value model reads them: the
  // time 10:3:7.9 has 9 milliseconds, where the database would read 900.
  const std::vector<std::pair<std::u16string, Variant>> good = {
      {u"P_SO", text(u"42")},        {u"P_NHO", text(u"-7")},
      {u"P_TIEN", text(u"12.345")},  {u"P_CO", text(u"yes")},
      {u"P_NGAY", text(u"2024-1-5")}, {u"P_GIO", text(u"10:3:7.9")},
      {u"P_LUC", Variant::Date(45296.5)}, {u"P_TEN", Variant::Int32(5)},
  };
  {
    CallBuilder call(u"ExecProc");
    call.Text(u"procname", u"P_KIEU");
    for (const auto& [name, value] : good) call.Param(u"qpara", name, value);
    EXPECT_TRUE(Run(call)->asBoolean());
    // Traced: 12.345 rounds to 12.35 in NUMERIC(18,2); "yes" becomes TRUE; 9 ms prints as .0090 in
    // four fractional digits; the .5 in 45296.5 is half a day, so 12:00; Int32 5 becomes the text
    // "5".
    EXPECT_EQ(TableRows(u"select SO, NHO, cast(TIEN as varchar(20)), cast(CO as varchar(5)), "
                        u"cast(NGAY as varchar(10)), cast(GIO as varchar(13)), "
                        u"cast(LUC as varchar(24)), TEN from KIEU"),
              (Rows{"42|-7|12.35|TRUE|2024-01-05|10:03:07.0090|2024-01-05 12:00:00.0000|5"}));
    // Emptied so that the failing cases below can expect a count of 0.
    Exec("DELETE FROM KIEU;");
  }

  // A value its parameter can't take stops the call before the procedure
  // runs, naming the item.
  struct Case {
    std::u16string param;
    Variant value;
    std::string message;
  };
  // 3000000000 exceeds INTEGER's 2147483647, 40000 exceeds SMALLINT's 32767, "12,5 đồng" uses a
  // comma and adds text, month 13 and hour 25 are out of range.
  const Case cases[] = {
      {u"P_SO", text(u"abc"), "pname:P_SOPvalue: abc'abc' is not a valid integer value"},
      {u"P_SO", text(u"3000000000"),
       "pname:P_SOPvalue: 3000000000'3000000000' is not a valid integer value"},
      {u"P_NHO", Variant::Int32(40000), "pname:P_NHOPvalue: 40000'40000' is not a valid integer value"},
      {u"P_TIEN", text(u"12,5 đồng"),
       "pname:P_TIENPvalue: 12,5 đồng'12,5 đồng' is not a valid floating point value"},
      {u"P_NGAY", text(u"2024-13-01"),
       "pname:P_NGAYPvalue: 2024-13-01Invalid argument to date encode.\r\nInvalid date format."},
      {u"P_GIO", text(u"25:00"),
       "pname:P_GIOPvalue: 25:00Invalid argument to time encode.\r\nInvalid date format."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.param));
    CallBuilder call(u"ExecProc");
    // The valid P_TEN item comes first; the message names only the bad item after it.
    call.Text(u"procname", u"P_KIEU").Param(u"qpara", u"P_TEN", text(u"first")).Param(u"qpara", c.param, c.value);
    EXPECT_EQ(Failure(call), "Lỗi3: P_KIEU" + c.message);
    EXPECT_TRUE(InTransaction()) << "no rollback before the procedure runs";
  }
  EXPECT_EQ(TableRows(u"select count(*) from KIEU"), (Rows{"0"}));
}

TEST_P(StatementInBothModesTest, ExecProcRollsBackAProcedureThatFails) {
  Exec(
      "CREATE EXCEPTION E_THU 'Dữ liệu sai';\n"
      "SET TERM ^ ;\n"
      "CREATE PROCEDURE P_THU_LOI AS BEGIN\n"
      "  INSERT INTO NHAT_KY (ID, NOI_DUNG) VALUES (99, 'half done');\n"
      "  EXCEPTION E_THU;\n"
      "END^\n"
      "SET TERM ; ^\n");
  CallBuilder call(u"ExecProc");
  call.Text(u"procname", u"P_THU_LOI");
  const std::string message = Failure(call);
  // "Lỗi: " without the 3 marks a failure while the procedure runs, unlike the "Lỗi3: " of
  // failures before it.
  EXPECT_TRUE(message.starts_with("Lỗi: ")) << message;
  EXPECT_NE(message.find("Dữ liệu sai"), std::string::npos) << message;
  // The transaction is closed here, unlike the lookup failures above, and the inserted row 99 is
  // gone, so the handler rolled back.
  EXPECT_FALSE(InTransaction());
  EXPECT_EQ(TableRows(u"select count(*) from NHAT_KY"), (Rows{"0"})) << "its work is undone";

  // A text longer than its parameter is found when the procedure runs.
  CallBuilder too_long(u"ExecProc");
  too_long.Text(u"procname", u"GHI_NHAT_KY")
      .Param(u"qpara", u"P_MA_DV2", Variant::UString(std::u16string(30, u'x')));
  const std::string overflow = Failure(too_long);
  EXPECT_TRUE(overflow.starts_with("Lỗi: ")) << overflow;
  EXPECT_EQ(TableRows(u"select count(*) from NHAT_KY"), (Rows{"0"}));
}

}  // namespace
}  // namespace vorn::functions_test
