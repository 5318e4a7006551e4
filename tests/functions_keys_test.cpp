// "getid" and "GETMAXTS" on a real database.

#include <cstdio>
#include <future>
#include <set>
#include <thread>

#include "db/testing_db.h"
#include "functions_test_support.h"

namespace vorn::functions_test {
namespace {

using KeysTest = FunctionsTest;
using KeysInBothModesTest = InBothModes<FunctionsTest>;
INSTANTIATE_TEST_SUITE_P(Modes, KeysInBothModesTest, ::testing::Bool(), ModeName);

TEST_P(KeysInBothModesTest, GetIdDrawsTheNextValueOfTheNamedSequence) {
  // The demo data restarts GEN_ID_TS at 100. Blanks around the name and
  // small letters are fine: the name is written unquoted.
  CallBuilder first(u"getid");
  first.Text(u"seqname", u"GEN_ID_TS");
  std::unique_ptr<TRpcValue> a = Run(first);
  EXPECT_EQ(a->GetValueType(), rpc_LargeInt);
  EXPECT_EQ(a->asLargeInt(), 101);

  CallBuilder second(u"GETID");
  second.Text(u"seqname", u"  gen_id_ts \t");
  EXPECT_EQ(Run(second)->asLargeInt(), 102);
}

TEST_F(KeysTest, GetIdRefusesBadParametersBeforeBorrowing) {
  struct Case {
    const char* what;
    std::function<void(TRpcFunctionInfo&)> set;
    std::string message;
  };
  const Case cases[] = {
      {"missing", [](TRpcFunctionInfo&) {}, "SEQName parameter required"},
      {"integer", [](TRpcFunctionInfo& c) { c.SetAsInteger(u"seqname", 5); }, "SEQName parameter required"},
      {"null", [](TRpcFunctionInfo& c) { c.SetIsNull(u"seqname", true); }, "SEQName parameter required"},
      {"blank inside", [](TRpcFunctionInfo& c) { c.SetAsText(u"seqname", u"GEN ID"); },
       "Tên sequence không hợp lệ: \"GEN ID\""},
      {"quote", [](TRpcFunctionInfo& c) { c.SetAsText(u"seqname", u"\"GEN_ID_TS\""); },
       "Tên sequence không hợp lệ: \"\"GEN_ID_TS\"\""},
      {"statement after it",
       [](TRpcFunctionInfo& c) { c.SetAsText(u"seqname", u"GEN_ID_TS from RDB$DATABASE; --"); },
       "Tên sequence không hợp lệ: \"GEN_ID_TS from RDB$DATABASE; --\""},
      {"semicolon", [](TRpcFunctionInfo& c) { c.SetAsString(u"seqname", u"A;B"); },
       "Tên sequence không hợp lệ: \"A;B\""},
      {"empty", [](TRpcFunctionInfo& c) { c.SetAsText(u"seqname", u"   "); },
       "Tên sequence không hợp lệ: \"   \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRpcFunctionInfo call(u"getid");
    c.set(call);
    EXPECT_EQ(Failure(call), c.message);
  }
  EXPECT_FALSE(AnythingBorrowed());
}

TEST_F(KeysTest, GetIdOfAnUnknownSequenceIsLoggedAndReported) {
  CallBuilder call(u"getid");
  call.Text(u"seqname", u"NO_SUCH_SEQ");
  const std::string message = Failure(call);
  EXPECT_TRUE(message.starts_with("Lỗi: ")) << message;
  EXPECT_NE(message.find("NO_SUCH_SEQ"), std::string::npos) << message;
  const std::string log = LogText();
  EXPECT_NE(log.find("; Lỗi:" + message.substr(std::string("Lỗi: ").size())), std::string::npos)
      << log;
}

// Another program's DDL: through a server, what an administrator's isql does.
TEST_P(KeysInBothModesTest, GetIdFollowsASequenceAnotherProgramReplaced) {
  Exec("CREATE SEQUENCE OTHER_SEQ;");
  auto draw = [&] {
    CallBuilder call(u"getid");
    call.Text(u"seqname", u"other_seq");
    return Run(call)->asLargeInt();
  };
  // Every slot of the pool once, so that each keeps the statement prepared.
  std::vector<std::int64_t> before;
  for (int i = 0; i < kPoolSize; ++i) {
    FirstSlots others(*this, i);
    before.push_back(draw());
  }
  ASSERT_EQ(before.back(), kPoolSize);

  // Straight on an attachment of the test's own, as isql would: nothing in
  // this process hears of it.
  auto outside = db_->Connect();
  ASSERT_EQ(db::testing::RunOutside(*outside, "DROP SEQUENCE OTHER_SEQ"), "");
  CallBuilder again(u"getid");
  again.Text(u"seqname", u"OTHER_SEQ");
  const std::string gone = Failure(again);
  EXPECT_TRUE(gone.starts_with("Lỗi: ")) << gone;
  EXPECT_NE(gone.find("OTHER_SEQ"), std::string::npos) << gone;

  ASSERT_EQ(db::testing::RunOutside(*outside, "CREATE SEQUENCE OTHER_SEQ"), "");
  ASSERT_EQ(db::testing::RunOutside(*outside, "ALTER SEQUENCE OTHER_SEQ RESTART WITH 500"), "");
  for (int i = 0; i < kPoolSize; ++i) {
    SCOPED_TRACE(i);
    FirstSlots others(*this, i);
    EXPECT_EQ(draw(), 501 + i);
  }
}

// Calls at the same time draw their values in one block and share a commit:
// each still gets the value of its own step of the sequence, none skipped,
// and a call naming an unknown sequence fails alone, logged once.
TEST_P(KeysInBothModesTest, ConcurrentGetIdCallsReceiveDistinctValues) {
  Exec("CREATE SEQUENCE STEP_SEQ START WITH 7 INCREMENT BY 3;");
  constexpr int kThreads = kPoolSize;
  constexpr int kCallsEach = 20;
  std::vector<std::vector<std::int64_t>> drawn(kThreads);
  std::vector<std::vector<std::string>> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      TRpcSessionStore store;
      testing::FakeConnection sender(store);
      for (int i = 0; i < kCallsEach; ++i) {
        const bool unknown = (t + i) % 5 == 0;
        TRpcFunctionInfo call(u"getid");
        call.SetAsText(u"seqname", unknown ? u"NO_SUCH_SEQ" : u"step_seq");
        TRpcValue result;
        TRpcCommandInfo info;
        info.Sender = &sender;
        try {
          group_.CallFunction(info, call, result, false);
          EXPECT_FALSE(unknown) << result.asLargeInt();
          drawn[t].push_back(result.asLargeInt());
        } catch (const RpcError& e) {
          const std::string message = Utf8(e.message());
          if (message != "Máy chủ bận: không còn kết nối cơ sở dữ liệu trống.") {
            // Another thread may hold every slot for a moment; any other
            // failure must be this call's own.
            EXPECT_TRUE(unknown) << message;
            EXPECT_NE(message.find("NO_SUCH_SEQ"), std::string::npos) << message;
            failures[t].push_back(message);
          }
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::int64_t> all;
  std::size_t count = 0;
  std::size_t failed = 0;
  for (int t = 0; t < kThreads; ++t) {
    count += drawn[t].size();
    all.insert(drawn[t].begin(), drawn[t].end());
    failed += failures[t].size();
  }
  EXPECT_EQ(all.size(), count) << "two calls drew the same value";
  ASSERT_GT(count, 0u);
  EXPECT_GT(failed, 0u);
  // The sequence's first value is its start plus one step.
  std::int64_t expected = 10;
  for (std::int64_t value : all) {
    ASSERT_EQ(value, expected) << "a step of the sequence was skipped or misplaced";
    expected += 3;
  }
  const std::string log = LogText();
  std::size_t logged = 0;
  for (std::size_t at = log.find("NO_SUCH_SEQ"); at != std::string::npos;
       at = log.find("NO_SUCH_SEQ", log.find('\n', at))) {
    ++logged;
  }
  EXPECT_EQ(logged, failed) << log;
}

TEST_P(KeysInBothModesTest, GetMaxTsAnswersTheHighestAssetNumberOfTheUnit) {
  Exec("INSERT INTO TS_KHAC (MA_TS0, MA_DV2, TEN_TS) VALUES (3000000000, 'DV02', 'x');");
  struct Case {
    Variant loai_ts;
    std::u16string unit;
    std::int64_t expected;
  };
  const Case cases[] = {
      {Variant::Int32(1), u"DV01", 2},  // TS_DAT
      {Variant::Int32(2), u"DV01", 1},  // TS_NHA
      {Variant::Int32(3), u"DV01", 2},  // TS_OTO
      {Variant::Int32(4), u"DV01", 1},  // TS_KHAC
      {Variant::Int32(4), u"DV02", 3000000000},
      {Variant::Int32(1), u"DV02", 0},  // a unit without assets in that table
      {Variant::UString(u"3"), u"DV01", 2},  // "LOAI_TS" read as an integer
      {Variant::Int32(1), u"dv01", 0},  // the unit code is used as sent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.unit) + " " + std::to_string(c.loai_ts.int_value()));
    TRpcFunctionInfo call(u"GETMAXTS");
    call.SetAsText(u"MA_LTS", u"anything");
    call.SetAsValue(u"LOAI_TS", c.loai_ts);
    call.SetAsText(u"PMA_DV2", c.unit);
    std::unique_ptr<TRpcValue> result = Run(call);
    EXPECT_EQ(result->GetValueType(), rpc_LargeInt);
    EXPECT_EQ(result->asLargeInt(), c.expected);
  }
}

TEST_F(KeysTest, GetMaxTsFailures) {
  {
    SCOPED_TRACE("MA_LTS missing, everything else valid");
    CallBuilder call(u"GETMAXTS");
    call.Int(u"LOAI_TS", 1).Text(u"PMA_DV2", u"DV01");
    EXPECT_EQ(Failure(call), "MA_LTS parameter required");
    call->SetAsInteger(u"MA_LTS", 1);
    EXPECT_EQ(Failure(call), "MA_LTS parameter required");
    EXPECT_FALSE(AnythingBorrowed());
  }
  for (int loai_ts : {0, 5}) {
    SCOPED_TRACE(loai_ts);
    CallBuilder call(u"GETMAXTS");
    call.Text(u"MA_LTS", u"L").Int(u"LOAI_TS", loai_ts).Text(u"PMA_DV2", u"DV01");
    const std::string message = Failure(call);
    // No statement was set: Firebird's own complaint about an empty one.
    EXPECT_NE(message.find("Unexpected end of command"), std::string::npos) << message;
  }
  {
    SCOPED_TRACE("LOAI_TS not a number");
    CallBuilder call(u"GETMAXTS");
    call.Text(u"MA_LTS", u"L").Text(u"LOAI_TS", u"abc").Text(u"PMA_DV2", u"DV01");
    EXPECT_EQ(Failure(call), "'abc' is not a valid integer value");
  }
}

TEST_F(KeysTest, EveryFunctionReportsAFullPool) {
  AllSlots held(*this);
  struct Case {
    std::function<void(CallBuilder&)> set;
    std::u16string function;
    std::string message;
  };
  const std::string busy = "Máy chủ bận: không còn kết nối cơ sở dữ liệu trống.";
  const Case cases[] = {
      {[](CallBuilder& c) { c.Text(u"seqname", u"GEN_ID_TS"); }, u"getid", busy},
      {[](CallBuilder& c) { c.Text(u"MA_LTS", u"L").Int(u"LOAI_TS", 1); }, u"GETMAXTS", busy},
      {[](CallBuilder& c) { c.Text(u"table", u"select 1 from rdb$database"); }, u"select", busy},
      {[](CallBuilder& c) { c.Text(u"sql1", u"select 1 from rdb$database").Text(u"sql2", u"x"); },
       u"multi_select", busy},
      {[](CallBuilder& c) { c.Text(u"table", u"delete from NHAT_KY"); }, u"runsql", busy},
      {[](CallBuilder& c) { c.Text(u"procname", u"GHI_NHAT_KY"); }, u"ExecProc",
       "Lỗi3: GHI_NHAT_KY" + busy},
      {[](CallBuilder& c) { c.Text(u"UName", u"ADMIN").Text(u"MA_DV2", u"DV01"); }, u"Logon2", busy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.function));
    CallBuilder call(c.function);
    c.set(call);
    EXPECT_EQ(Failure(call), c.message);
  }
  {
    SCOPED_TRACE("UID");
    TRpcFunctionInfo call(u"UID");
    call.SetAsText(u"table", u"NHAT_KY");
    TRpcArray* record = call.NewArray(u"change_data");
    record->NewArray(0)->SetAsInteger(0, rds_Delete);
    TRpcDataSet* rows = record->NewDataSet(1);
    rows->SetField(u"ID", ft_Integer, 0, false);
    rows->Append();
    rows->SetAsInteger(u"ID", 1);
    EXPECT_EQ(Failure(call), busy);
  }
}

// Remote mode only: the administrator shuts the database down by force and
// brings it back, again and again. Before, about one cycle in three left
// the call after the reconnect waiting for ever on the dropped attachment.
class KeysThroughShutdownsTest : public FunctionsTest {
 protected:
  bool Remote() const override { return true; }

  // gfix with `args` on the test's database; false when it failed.
  bool Gfix(const std::string& args) {
    const char* server = std::getenv("VORN_TEST_FB_SERVER");
    const char* password = std::getenv("VORN_TEST_FB_PASSWORD");
    const std::string cmd = "gfix " + args + " '" + server + ":" + db_->path() +
                            "' -user SYSDBA -password '" +
                            (password != nullptr && *password != '\0' ? password : "pinecrest") +
                            "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }

  // The call's value as text, or its failure; a call still running after a
  // minute fails the whole run at once, since its thread cannot be ended.
  std::string BoundedGetId() {
    auto outcome = std::make_shared<std::promise<std::string>>();
    std::future<std::string> done = outcome->get_future();
    std::thread([this, outcome] {
      CallBuilder call(u"getid");
      call.Text(u"seqname", u"GEN_ID_TS");
      try {
        outcome->set_value(std::to_string(Run(call)->asLargeInt()));
      } catch (const std::exception& e) {
        outcome->set_value("failed: " + Utf8(RpcMessage(e)));
      }
    }).detach();
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      std::fprintf(stderr, "getid did not come back within 60 s\n");
      std::abort();
    }
    return done.get();
  }
};

TEST_F(KeysThroughShutdownsTest, EveryCallComesBackAndTheServiceResumes) {
  std::int64_t last = std::stoll(BoundedGetId());
  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_TRUE(Gfix("-shut full -force 0")) << "gfix is missing or refused the test database";
    const std::string dropped = BoundedGetId();
    const std::string refused = BoundedGetId();
    ASSERT_TRUE(Gfix("-online normal"));
    EXPECT_EQ(dropped.rfind("failed: Lỗi: ", 0), 0u) << dropped;
    EXPECT_EQ(refused.rfind("failed: ", 0), 0u) << refused;
    EXPECT_NE(refused.find("shutdown"), std::string::npos) << refused;
    const std::string back = BoundedGetId();
    ASSERT_EQ(back.rfind("failed", 0), std::string::npos) << back;
    EXPECT_GT(std::stoll(back), last);
    last = std::stoll(back);
  }
}

}  // namespace
}  // namespace vorn::functions_test
