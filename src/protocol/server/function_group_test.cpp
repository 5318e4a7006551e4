/*
 * Checks the function group's dispatch with a fixture whose handlers log each run, so that the
 * order of nested calls can be checked alongside the result's text code. Inputs and outputs are
 * written in the text code that ReadWholeValue parses. Further cases cover dataset cells, holders,
 * failure messages, which member wins when names repeat, list membership as functions join, leave
 * and die, and how function names compare.
 */
#include "protocol/server/function_group.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/server/fake_connection_for_test.h"
#include "protocol/text/rpc_errors.h"
#include "protocol/text/text_forms.h"

namespace vorn {
namespace {

std::unique_ptr<TRpcValueObject> Decode(std::string_view code) { return ReadWholeValue(code); }

std::string Utf8(std::u16string_view s) { return Utf8FromUtf16(s); }

// A group whose functions log their calls: "inc" answers its "n" + 1,
// "echo" answers its "v" parameter's code as text, "mkcall" answers a call,
// "fail" throws.
class FunctionGroupTest : public ::testing::Test {
 protected:
  FunctionGroupTest() : conn_(store_) {
    group_.AddFunction(u"inc", [this](TRpcConnection&, TRpcFunctionInfo& p, TRpcValue& r) {
      log_.push_back("inc " + std::to_string(p.asInteger(u"n")));
      r.SetAsInteger(p.asInteger(u"n") + 1);
    });
    group_.AddFunction(u"echo", [this](TRpcConnection&, TRpcFunctionInfo& p, TRpcValue& r) {
      log_.push_back("echo");
      r.SetAsText(Utf8ToText(p.asCode(u"v")));
    });
    group_.AddFunction(u"mkcall", [this](TRpcConnection&, TRpcFunctionInfo&, TRpcValue& r) {
      log_.push_back("mkcall");
      r.NewFunction(u"inc")->SetAsInteger(u"n", 1);
    });
    group_.AddFunction(u"fail", [](TRpcConnection&, TRpcFunctionInfo&, TRpcValue&) {
      throw RpcError("handler failed");
    });
  }

  // Runs without recursion, so a call returned by a handler comes back as is; a null result is
  // shown as "X=;".
  std::string Run(std::string_view code) {
    auto out = group_.ExecuteData(conn_, Decode(code), false);
    return out ? out->toCode() : "X=;";
  }

  TRpcSessionStore store_;
  testing::FakeConnection conn_;
  TRpcFunctionGroup group_;
  std::vector<std::string> log_;
};

TEST_F(FunctionGroupTest, DispatchAndNestedValues) {
  struct Case {
    const char* name;
    const char* code;
    const char* result;
    std::vector<std::string> log;
  };
  // In the parameter case, "w" (n 2) runs before "v" (n 1), and echo then sees v already replaced
  // by "I=2;", 4 characters, giving T=4"I=2;". In the nested case, inc 10 gives 11, and the outer
  // inc of 11 gives 12.
  const Case cases[] = {
      {"call", "FC=inc;RE=1;n:I=4;", "I=5;", {"inc 4"}},
      {"name case does not matter", "FC=INC;RE=1;n:I=1;", "I=2;", {"inc 1"}},
      {"nested call runs first and its result is the parameter",
       "FC=inc;RE=1;n:FC=inc;RE=1;n:I=10;", "I=12;", {"inc 10", "inc 11"}},
      {"parameters run from the last to the first",
       "FC=echo;RE=2;v:FC=inc;RE=1;n:I=1;w:FC=inc;RE=1;n:I=2;", "T=4\"I=2;\";",
       {"inc 2", "inc 1", "echo"}},
      {"record fields run last to first, record comes back",
       "RE=3;a:FC=inc;RE=1;n:I=1;b:I=7;c:FC=inc;RE=1;n:I=3;", "RE=3;a:I=2;b:I=7;c:I=4;",
       {"inc 3", "inc 1"}},
      {"array items run first to last",
       "AR=3;FC=inc;RE=1;n:I=1;X=;FC=inc;RE=1;n:I=2;", "AR=3;I=2;X=;I=3;", {"inc 1", "inc 2"}},
      {"array whose last item is a call", "AR=1;FC=inc;RE=1;n:I=8;", "AR=1;I=9;", {"inc 8"}},
      {"calls inside a record parameter run before the handler",
       "FC=echo;RE=1;v:RE=1;x:FC=inc;RE=1;n:I=0;", "T=11\"RE=1;x:I=1;\";", {"inc 0", "echo"}},
      {"a result holding a call is not run again", "FC=mkcall;RE=0;", "FC=inc;RE=1;n:I=1;",
       {"mkcall"}},
      {"calls inside records inside arrays", "AR=1;RE=1;k:FC=inc;RE=1;n:I=5;",
       "AR=1;RE=1;k:I=6;", {"inc 5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty log, because the fixture's handlers only append.
    log_.clear();
    EXPECT_EQ(Run(c.code), c.result);
    EXPECT_EQ(log_, c.log);
  }
}

// Two rows each hold calls in fields a and b. The expected log puts row 0 before row 1 and field b
// before field a within a row; the results must land in the matching cells.
TEST_F(FunctionGroupTest, DataSetCellsRunRowByRowLastFieldFirst) {
  TRpcDataSet ds;
  ds.SetFieldType(u"a", ft_Integer);
  ds.SetFieldType(u"b", ft_Integer);
  for (int row = 0; row < 2; ++row) {
    ds.Append();
    auto* fa = ds.NewFunction(u"a", u"inc");
    fa->SetAsInteger(u"n", row * 10);
    auto* fb = ds.NewFunction(u"b", u"inc");
    fb->SetAsInteger(u"n", row * 10 + 1);
  }
  // The current row is moved to 1 before the copy is run.
  ds.SetRow(1);
  auto out = group_.ExecuteData(conn_, ds.copyOf(), false);
  EXPECT_EQ(log_, (std::vector<std::string>{"inc 1", "inc 0", "inc 11", "inc 10"}));
  auto* result = static_cast<TRpcDataSet*>(out.get());
  ASSERT_EQ(result->RowCount(), 2);
  result->SetRow(0);
  EXPECT_EQ(result->asInteger(u"a"), 1);
  EXPECT_EQ(result->asInteger(u"b"), 2);
  result->SetRow(1);
  EXPECT_EQ(result->asInteger(u"a"), 11);
  EXPECT_EQ(result->asInteger(u"b"), 12);
}

TEST_F(FunctionGroupTest, HolderContentRunsAndIsReplaced) {
  // The holder's content is run and replaced, so toCode shows only the integer result.
  auto holder = std::make_unique<TRpcValue>(Decode("FC=inc;RE=1;n:I=2;"));
  auto out = group_.ExecuteData(conn_, std::move(holder), false);
  EXPECT_EQ(out->toCode(), "I=3;");
}

// Each failure must come out as an RpcError with the exact message. A failing nested call is
// reported by its own name, and the non-ASCII name shows that such names are not case-folded.
TEST_F(FunctionGroupTest, Failures) {
  struct Case {
    const char* name;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"unknown function", "FC=nope;RE=0;", "Function \"nope\" not found."},
      {"unknown nested function", "FC=inc;RE=1;n:FC=Gone;RE=0;", "Function \"Gone\" not found."},
      {"handler throws", "FC=fail;RE=0;", "handler failed"},
      {"handler throws inside an array", "AR=2;I=1;FC=fail;RE=0;", "handler failed"},
      {"plain scalar handed to the group", "I=5;", "Unsupported Data Type."},
      {"Vietnamese name", "FC=Đọc;RE=0;", "Function \"Đọc\" not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)Run(c.code);
      ADD_FAILURE() << "no failure";
    } catch (const RpcError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// A member with no handler joins the group; "bare" matches "Bare" regardless of case, and the
// error spells the name as the member does.
TEST_F(FunctionGroupTest, MissingHandler) {
  TRpcFunction bare;
  bare.SetFunctionName(u"Bare");
  bare.SetGroup(&group_);
  try {
    (void)Run("FC=bare;RE=0;");
    FAIL();
  } catch (const RpcError& e) {
    EXPECT_STREQ(e.what(), "OnExecute event missing for function \"Bare\".");
  }
}

// With RE=0 there is no n, and the result I=1 shows that the group's own "inc" ran, not the
// shadow.
TEST_F(FunctionGroupTest, FirstMatchingMemberWins) {
  TRpcFunction shadow(u"INC", [](TRpcConnection&, TRpcFunctionInfo&, TRpcValue& r) {
    r.SetAsText(u"shadow");
  });
  shadow.SetGroup(&group_);  // joins after the group's own "inc"
  EXPECT_EQ(Run("FC=inc;RE=0;"), "I=1;");
}

// Leaving and rejoining moves a member to the end, and a member's destruction removes it. Get
// outside the range returns nullptr.
TEST(FunctionListTest, MembershipOrder) {
  TRpcFunctionGroup group;
  TRpcFunction a(u"a", {}), b(u"b", {}), c(u"c", {});
  a.SetGroup(&group);
  b.SetGroup(&group);
  c.SetGroup(&group);
  const TRpcFunctionList& list = group.Functions();
  auto names = [&] {
    std::string s;
    for (int i = 0; i < list.Count(); ++i) s += Utf8(list.Get(i)->FunctionName());
    return s;
  };
  EXPECT_EQ(names(), "abc");
  EXPECT_EQ(list.Get(3), nullptr);
  EXPECT_EQ(list.Get(-1), nullptr);
  a.SetGroup(nullptr);
  EXPECT_EQ(names(), "bc");
  a.SetGroup(&group);
  EXPECT_EQ(names(), "bca");
  {
    TRpcFunction d(u"d", {});
    d.SetGroup(&group);
    EXPECT_EQ(names(), "bcad");
  }
  EXPECT_EQ(names(), "bca");  // a destroyed function leaves its group
}

// The group's destructor must clear the member's group pointer.
TEST(FunctionListTest, GroupDestroyedFirst) {
  TRpcFunction a(u"a", {});
  {
    TRpcFunctionGroup group;
    a.SetGroup(&group);
  }
  EXPECT_EQ(a.Group(), nullptr);
}

TEST(FunctionNameTest, OnlyAsciiLettersIgnoreCase) {
  EXPECT_TRUE(SameFunctionName(u"multi_select", u"MULTI_SELECT"));
  EXPECT_TRUE(SameFunctionName(u"GetMaxTs", u"GETMAXTS"));
  EXPECT_FALSE(SameFunctionName(u"đọc", u"ĐỌC"));
  EXPECT_FALSE(SameFunctionName(u"select", u"select "));
  // "@" and "`" differ the way an upper and lower case ASCII letter do, yet only letters are
  // folded.
  EXPECT_FALSE(SameFunctionName(u"a@", u"a`"));
}

}  // namespace
}  // namespace vorn
