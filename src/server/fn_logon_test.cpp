#include "server/fn_logon.h"

#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/server/fake_connection_for_test.h"
#include "protocol/text/rpc_errors.h"
#include "protocol/value/object_pool.h"
#include "protocol/value/scalar_values.h"

namespace vorn {
namespace {

class LogonTest : public ::testing::Test {
 protected:
  LogonTest() : conn_(store_) { AddLogonFunction(group_, valid_users_); }

  // Runs the call code through the group, as the server module does.
  std::string Call(std::string_view code) {
    auto out = group_.ExecuteData(conn_, ReadWholeValue(code), false);
    return out->toCode();
  }

  std::vector<std::u16string> valid_users_;
  TRpcSessionStore store_;
  testing::FakeConnection conn_;
  TRpcFunctionGroup group_;
};

TEST_F(LogonTest, ActionsAndTheSessionsWho) {
  struct Case {
    const char* name;
    std::vector<std::u16string> valid;
    const char* call;
    const char* result;
    std::u16string who;
  };
  const Case cases[] = {
      {"ON with no valid users", {}, "FC=Logon;RE=2;Who:T=5\"admin\";Action:T=2\"ON\";", "I=;", u""},
      {"on in small letters with blanks", {}, "FC=logon;RE=2;Who:T=5\"admin\";Action:T=4\" on \";",
       "I=;", u""},
      {"OFF", {}, "FC=Logon;RE=2;Who:T=5\"admin\";Action:T=3\"OFF\";", "I=1;", u""},
      {"no action", {}, "FC=Logon;RE=1;Who:T=5\"admin\";", "I=1;", u""},
      {"no parameters", {}, "FC=Logon;RE=0;", "I=1;", u""},
      {"ON with a valid user, trimmed and upper-cased", {u"ADMIN"},
       "FC=Logon;RE=2;Who:T=7\" admin\t\";Action:S=2\"On\";", "I=1;", u"ADMIN"},
      {"ON with another user", {u"ADMIN"}, "FC=Logon;RE=2;Who:T=5\"guest\";Action:T=2\"ON\";",
       "I=;", u""},
      {"accented letters are not upper-cased", {u"ĐỨC"},
       "FC=Logon;RE=2;Who:T=6\"đức\";Action:T=2\"ON\";", "I=;", u""},
      {"accented name as stored", {u"ĐỨC"}, "FC=Logon;RE=2;Who:T=6\"ĐỨC\";Action:T=2\"ON\";",
       "I=1;", u"ĐỨC"},
      {"OFF after ON clears Who", {u"ADMIN"}, "FC=Logon;RE=1;Action:T=3\"off\";", "I=1;", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    valid_users_ = c.valid;
    conn_.NewRequest("/biolife");
    TRpcServerSession& s = conn_.OpenSession(sesFwdLock);
    s.SetAsText(u"Who", u"PREVIOUS");
    EXPECT_EQ(Call(c.call), c.result);
    EXPECT_EQ(conn_.Session()->CheckType(u"Who", rpc_Text), true);
    EXPECT_EQ(conn_.Session()->asText(u"Who"), c.who);
  }
}

TEST_F(LogonTest, NoSessionFailsAndStoresNothing) {
  conn_.NewRequest("/biolife");
  try {
    (void)Call("FC=Logon;RE=2;Who:T=5\"admin\";Action:T=3\"OFF\";");
    FAIL() << "expected a failure";
  } catch (const RpcError& e) {
    EXPECT_NE(std::string(e.what()).find("session"), std::string::npos) << e.what();
  }
  EXPECT_EQ(store_.IdleCount() + store_.InUseCount(), 0u);
}

// Each logon leaves its session holding "Who" for a minute, among the objects
// of calls that are freed at once: the sessions must not keep those calls'
// memory (their blocks of the object pool) alive with them.
TEST_F(LogonTest, SessionsKeepNoMemoryOfTheirCallsAlive) {
  valid_users_ = {u"ADMIN"};
  const std::size_t baseline = object_pool::BlocksInUse();
  std::thread([&] {
    for (int i = 0; i < 300; ++i) {
      conn_.NewRequest("/biolife");  // the session of the one before goes idle
      (void)conn_.OpenSession(sesNoLock);
      std::vector<std::unique_ptr<TRpcValueObject>> rest_of_call;  // what a request makes besides
      for (int k = 0; k < 200; ++k) rest_of_call.push_back(std::make_unique<TRpcIntegerValue>(k));
      EXPECT_EQ(Call("FC=Logon;RE=2;Who:T=5\"admin\";Action:T=2\"ON\";"), "I=1;");
    }
    conn_.NewRequest("/biolife");
  }).join();
  EXPECT_EQ(store_.IdleCount(), 300u);
  // 300 short texts fill one block; carved among their calls' objects they
  // kept some 30.
  EXPECT_LE(object_pool::BlocksInUse(), baseline + 2);
}

}  // namespace
}  // namespace vorn
