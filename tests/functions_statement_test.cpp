// "runsql" and "ExecProc" on a real database.

#include "functions_test_support.h"

namespace vorn::functions_test {
namespace {

using StatementTest = FunctionsTest;
using StatementInBothModesTest = InBothModes<FunctionsTest>;
INSTANTIATE_TEST_SUITE_P(Modes, StatementInBothModesTest, ::testing::Bool(), ModeName);
using Rows = std::vector<std::string>;

TEST_P(StatementInBothModesTest, RunSqlRunsTheStatementAndCommits) {
  CallBuilder insert(u"runsql");
  insert.Text(u"table", u"insert into dmdv (ma_dv2, ten_dv2) values (:ma, :ten)")
      .Param(u"qpara", u"MA", Variant::UString(u"DV09"))
      .Param(u"qpara", u"ten", Variant::UString(u"Phòng Kế hoạch"));
  std::unique_ptr<TRpcValue> result = Run(insert);
  EXPECT_EQ(result->GetValueType(), rpc_Boolean);
  EXPECT_TRUE(result->asBoolean());
  EXPECT_FALSE(InTransaction());
  EXPECT_EQ(TableRows(u"select ten_dv2 from dmdv where ma_dv2 = 'DV09'"), (Rows{"Phòng Kế hoạch"}))
      << "committed: another connection sees it";

  CallBuilder no_row(u"runsql");
  no_row.Text(u"table", u"update dmdv set TEN1 = 'x' where ma_dv2 = 'NONE'");
  EXPECT_TRUE(Run(no_row)->asBoolean()) << "the number of rows is not examined";

  // A list that is not an array: prepared, nothing bound, run with NULL.
  TRpcFunctionInfo unbound(u"runsql");
  unbound.SetAsText(u"table", u"update dmdv set TEN2 = :t where ma_dv2 = 'DV02'");
  TRpcRecord* item = unbound.NewRecord(u"qpara");
  item->SetAsText(u"pname", u"t");
  item->SetAsText(u"pvalue", u"x");
  EXPECT_TRUE(Run(unbound)->asBoolean());
  EXPECT_EQ(TableRows(u"select TEN2 from dmdv where ma_dv2 = 'DV02'"), (Rows{"<null>"}));
}

TEST_F(StatementTest, RunSqlFailures) {
  for (const auto& set : std::vector<std::function<void(TRpcFunctionInfo&)>>{
           [](TRpcFunctionInfo&) {}, [](TRpcFunctionInfo& c) { c.SetAsInteger(u"table", 1); }}) {
    TRpcFunctionInfo call(u"runsql");
    set(call);
    EXPECT_EQ(Failure(call), "Table parameter required");
  }
  EXPECT_FALSE(AnythingBorrowed());

  CallBuilder duplicate(u"runsql");
  duplicate.Text(u"table", u"insert into dmdv (ma_dv2) values ('DV01')");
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
  EXPECT_EQ(TableRows(u"select MA_DV2, NOI_DUNG from NHAT_KY"), (Rows{"DV01|Đăng nhập"}));

  // Without a list the inputs stay NULL.
  CallBuilder bare(u"ExecProc");
  bare.Text(u"procname", u"GHI_NHAT_KY");
  EXPECT_TRUE(Run(bare)->asBoolean());
  EXPECT_EQ(TableRows(u"select count(*) from NHAT_KY where MA_DV2 is null and NOI_DUNG is null"),
            (Rows{"1"}));
}

TEST_F(StatementTest, ExecProcRefusesWhatIsNotAKnownProcedure) {
  struct Case {
    std::u16string name;
    bool with_list;
    std::string message;
  };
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
  Exec("INSERT INTO NHAT_KY (ID, NOI_DUNG) VALUES (1, 'kept');");
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.name));
    CallBuilder call(u"ExecProc");
    call.Text(u"procname", c.name);
    if (c.with_list) call.Param(u"qpara", u"P_MA_DV2", Variant::UString(u"DV01"));
    EXPECT_EQ(Failure(call), c.message);
    EXPECT_TRUE(InTransaction()) << "no rollback before the procedure runs";
  }
  EXPECT_EQ(TableRows(u"select NOI_DUNG from NHAT_KY"), (Rows{"kept"}));

  for (const auto& set : std::vector<std::function<void(TRpcFunctionInfo&)>>{
           [](TRpcFunctionInfo&) {}, [](TRpcFunctionInfo& c) { c.SetAsInteger(u"procname", 1); }}) {
    TRpcFunctionInfo call(u"ExecProc");
    set(call);
    EXPECT_EQ(Failure(call), "Stored Procedure parameter required");
  }
}

TEST_F(StatementTest, ExecProcNamesTheParameterItemThatFailed) {
  CallBuilder call(u"ExecProc");
  call.Text(u"procname", u"GHI_NHAT_KY").Param(u"qpara", u"P_MA_DV2", Variant::UString(u"DV01"));
  TRpcRecord* second = call->asArray(u"qpara")->NewRecord(1);
  second->SetAsText(u"pname", u"P_NOI_DUNG");
  second->NewRecord(u"pvalue");  // no scalar: cannot be bound
  EXPECT_EQ(Failure(call),
            "Lỗi3: GHI_NHAT_KYpname:P_NOI_DUNGPvalue: ()Can not convert TRpcRecord to Variant.");
  EXPECT_EQ(TableRows(u"select count(*) from NHAT_KY"), (Rows{"0"}));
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
  EXPECT_TRUE(message.starts_with("Lỗi: ")) << message;
  EXPECT_NE(message.find("Dữ liệu sai"), std::string::npos) << message;
  EXPECT_FALSE(InTransaction());
  EXPECT_EQ(TableRows(u"select count(*) from NHAT_KY"), (Rows{"0"})) << "its work is undone";

  // A value the parameter cannot take is found when the procedure runs.
  CallBuilder too_long(u"ExecProc");
  too_long.Text(u"procname", u"GHI_NHAT_KY")
      .Param(u"qpara", u"P_MA_DV2", Variant::UString(std::u16string(30, u'x')));
  const std::string overflow = Failure(too_long);
  EXPECT_TRUE(overflow.starts_with("Lỗi: ")) << overflow;
  EXPECT_EQ(TableRows(u"select count(*) from NHAT_KY"), (Rows{"0"}));
}

}  // namespace
}  // namespace vorn::functions_test
