// The remote functions end to end: HTTP requests to an in-process listener
// on loopback, through the server module, to a real database.

#include <set>
#include <thread>

#include "figures/registry.h"
#include "functions_test_support.h"
#include "http/http_server.h"
#include "module_http_client.h"
#include "protocol/deflate/rpc_compression.h"
#include "server/call_figures_observer.h"
#include "server/data_server_link.h"

namespace vorn::functions_test {
namespace {

// Each test runs its calls over real HTTP. SetUp wires the module into a loopback listener, Post
// encodes the calls into one body and decodes the reply, and TearDown stops listening before the
// server and then the base fixture are torn down.
class FunctionsHttpTest : public FunctionsTest {
 protected:
  void SetUp() override {
    FunctionsTest::SetUp();
    // When the base fixture reports it is not ready, nothing below is wired and server_ stays
    // unset.
    if (!Ready()) return;
    // The module answers at "/biolife", which is Post's default target.
    module_.SetModuleFileName("/biolife");
    // With compression on, every reply body is deflated, which is why Post and the client threads
    // run UncompressBody before decoding.
    module_.SetCompression(TRpcCompressLevel::cDefault);
    module_.SetAutoSessions(true);
    // group_ comes from the base fixture, so every function it registers is reachable over HTTP.
    module_.SetFunctionGroup(&group_);
    http::HttpLimits limits;
    // A single I/O thread: all connections share one event loop, as the many-clients test relies
    // on.
    limits.io_threads = 1;
    server_ = std::make_unique<http::HttpServer>(limits);
    server_->SetAddress("127.0.0.1");
    // Port 0 lets the system choose a free port; Port() and Post read the chosen one back through
    // BoundPort.
    server_->SetPort(0);
    // link_ is what ties the server to module_ and the session store.
    server_->AddModule(&link_);
    server_->Listen();
    ASSERT_TRUE(server_->Listening());
  }
  void TearDown() override {
    server_->StopListening();  // no call runs once the pool goes
    // The server is destroyed before the base TearDown runs, so no request can reach the group or
    // store while they are being released.
    server_.reset();
    FunctionsTest::TearDown();
  }

  // Posts the calls in one body; returns the decoded results in order.
  std::vector<std::unique_ptr<TRpcValue>> Post(std::vector<TRpcFunctionInfo*> calls,
                                               const std::string& target = "/biolife") {
    std::string body;
    // The calls are simply concatenated; the server decodes them one after another from the same
    // body.
    for (TRpcFunctionInfo* call : calls) body += call->toCode();
    // A fresh client and connection for each Post.
    e2e::Client client(server_->BoundPort());
    std::optional<e2e::Reply> reply = client.Post(target, body);
    std::vector<std::unique_ptr<TRpcValue>> results;
    // A missing reply is recorded as a failure and yields no results, so the callers' size
    // assertions fail as well.
    if (!reply) {
      ADD_FAILURE() << "no reply";
      return results;
    }
    EXPECT_EQ(reply->status, 200);
    // Kept for LogonIsRegisteredWithTheOthers, which checks that "?ID=NEW" got a session cookie.
    last_cookie_ = reply->SessionCookie();
    std::string code;
    // 64 << 20 leaves room for 64 MiB of inflated code, well above the roughly 2 MB large-select
    // reply.
    EXPECT_TRUE(UncompressBody(reply->body, 64 << 20, code));
    std::int64_t position = 0;
    // FromCode advances position past each value it reads, so the loop collects one value per
    // answered call, in call order, until the code is used up.
    while (position < static_cast<std::int64_t>(code.size())) {
      results.push_back(TRpcValue::FromCode(code, position));
    }
    return results;
  }

  // Lets the client threads of the many-clients test reach the private server.
  std::uint16_t Port() const { return server_->BoundPort(); }

  // Session cookie of the most recent Post's reply.
  std::string last_cookie_;

 private:
  TRpcServerModule module_;
  // Declared after module_ so that module_ is already constructed when its address is taken here.
  TRpcDataServerLink link_{&module_, &store_};
  std::unique_ptr<http::HttpServer> server_;
};

TEST_F(FunctionsHttpTest, SeveralCallsInOneRequestAnswerInOrder) {
  // Rows with IDs 0 to 39; the select below asks for ID >= 10, which is IDs 10 to 39, or 30 rows.
  Exec(
      "SET TERM ^ ;\n"
      "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN\n"
      "  WHILE (i < 40) DO BEGIN\n"
      "    INSERT INTO NHAT_KY (ID, NOI_DUNG) VALUES (:i, 'Ghi chép số ' || :i);\n"
      "    i = i + 1;\n"
      "  END\n"
      "END^\n"
      "SET TERM ; ^\n");
  CallBuilder getid(u"getid");
  getid.Text(u"seqname", u"GEN_ID_TS");
  CallBuilder select(u"SELECT");  // names match without regard to case
  select.Text(u"table", u"select ID, NOI_DUNG from NHAT_KY where ID >= :lo order by ID")
      .Param(u"qpara", u"lo", Variant::Int32(10));
  CallBuilder maxts(u"GETMAXTS");
  maxts.Text(u"MA_LTS", u"L").Int(u"LOAI_TS", 3).Text(u"PMA_DV2", u"DV01");

  // &* turns each CallBuilder into the TRpcFunctionInfo it builds.
  std::vector<std::unique_ptr<TRpcValue>> results = Post({&*getid, &*select, &*maxts});
  ASSERT_EQ(results.size(), 3u);
  // The demo data's GEN_ID_TS draws 101 first.
  EXPECT_EQ(results[0]->asLargeInt(), 101);
  TRpcDataSet* rows = results[1]->asDataSet();
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->RowCount(), 30);
  // Row 29 of the 30 is ID 10 + 29 = 39.
  rows->SetRow(29);
  EXPECT_EQ(Utf8(rows->asText(u"NOI_DUNG")), "Ghi chép số 39");
  // GETMAXTS for LOAI_TS 3 in unit DV01 is the highest number in TS_OTO, which is 2.
  EXPECT_EQ(results[2]->asLargeInt(), 2);
}

// The row text is "Ghi chép số i", a blank, then 300 copies of letter 'a' + i % 26; for example i
// = 2999 gives 2999 % 26 = 9, so 300 'j'.
TEST_F(FunctionsHttpTest, ALargeSelectArrivesWholeWhileDeflatedAsItIsFetched) {
  // About 2 MB of code: the rows fill several chunks, which are deflated on
  // helper threads while later rows are still being fetched.
  Exec(
      "SET TERM ^ ;\n"
      "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN\n"
      "  WHILE (i < 6000) DO BEGIN\n"
      "    INSERT INTO NHAT_KY (ID, NOI_DUNG) VALUES (:i, 'Ghi chép số ' || :i || ' ' ||\n"
      "      LPAD('', 300, ASCII_CHAR(97 + MOD(:i, 26))));\n"
      "    i = i + 1;\n"
      "  END\n"
      "END^\n"
      "SET TERM ; ^\n");
  CallBuilder select(u"select");
  select.Text(u"table", u"select ID, NOI_DUNG from NHAT_KY order by ID");

  std::vector<std::unique_ptr<TRpcValue>> results = Post({&*select});
  ASSERT_EQ(results.size(), 1u);
  TRpcDataSet* rows = results[0]->asDataSet();
  ASSERT_NE(rows, nullptr);
  // Every one of the 6000 rows must arrive, with none lost between chunks.
  ASSERT_EQ(rows->RowCount(), 6000);
  // First, second, middle and last rows; i = 5999 gives 5999 % 26 = 19, so 300 't'.
  for (int i : {0, 1, 2999, 5999}) {
    SCOPED_TRACE(i);
    rows->SetRow(i);
    EXPECT_EQ(rows->asLargeInt(u"ID"), i);
    EXPECT_EQ(Utf8(rows->asText(u"NOI_DUNG")),
              "Ghi chép số " + std::to_string(i) + " " + std::string(300, static_cast<char>('a' + i % 26)));
  }
}

// A failed logon ends the request: runsql is never run, and the reply carries only the exception.
TEST_F(FunctionsHttpTest, AFailingCallEndsTheRequestWithItsMessage) {
  TRpcFunctionInfo logon(u"Logon2");
  logon.SetAsText(u"UName", u"admin");
  logon.SetAsText(u"MA_DV2", u"DV01");
  logon.SetAsText(u"UPass", u"wrong");
  CallBuilder never(u"runsql");
  never.Text(u"table", u"delete from TS_DAT");

  std::vector<std::unique_ptr<TRpcValue>> results = Post({&logon, &*never});
  // One result, not two: the reply holds nothing for runsql.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->GetValueType(), rpc_Exception);
  EXPECT_EQ(Utf8(results[0]->asException()), "Mật khẩu không đúng");
  EXPECT_EQ(TableRows(u"select count(*) from TS_DAT"), (std::vector<std::string>{"2"}))
      << "the call after the failure did not run";

  // The same call object is posted again, now with the right password.
  logon.SetAsText(u"UPass", u"demo123");
  results = Post({&logon});
  ASSERT_EQ(results.size(), 1u);
  // On success, Logon2 answers with a dataset row.
  ASSERT_EQ(results[0]->GetValueType(), rpc_DataSet);
  EXPECT_EQ(Utf8(results[0]->asDataSet()->asWideString(u"HO_TEN")), "Nguyễn Văn Quản Trị");
}

TEST_F(FunctionsHttpTest, DateTimesAndBooleansTravelBothWaysExactly) {
  // Row 1 holds the last tenth of a millisecond of its day, to check that reading never rounds it
  // into the next day.
  Exec("CREATE TABLE E (ID INTEGER NOT NULL PRIMARY KEY, OK BOOLEAN, LUC TIMESTAMP, GIO TIME);"
       "INSERT INTO E VALUES (1, FALSE, '2024-01-05 23:59:59.9999', '23:59:59.9999');");
  // "UID" inserts a row with 9 ms and a BOOLEAN; "select" then reads both rows.
  TRpcFunctionInfo uid(u"UID");
  uid.SetAsText(u"table", u"E");
  uid.SetAsText(u"KeyFields", u"ID");
  TRpcArray* change = uid.NewArray(u"change_data");
  // Item 0 of change_data is an array whose first element is the change kind; item 1 holds the
  // rows to apply.
  change->NewArray(0)->SetAsInteger(0, rds_Insert);
  TRpcDataSet* rows = change->NewDataSet(1);
  rows->SetField(u"ID", ft_Integer, 0, false);
  rows->SetField(u"OK", ft_Boolean, 0, false);
  rows->SetField(u"LUC", ft_DateTime, 0, false);
  rows->SetField(u"GIO", ft_Time, 0, false);
  rows->Append();
  rows->SetAsInteger(u"ID", 2);
  rows->SetAsBoolean(u"OK", true);
  rows->SetAsDateTime(u"LUC", 45296 + 36187.009 / 86400);  // 2024-01-05 10:03:07.009
  // Only the fraction of a day: the same 10:03:07.009 with no date.
  rows->SetAsDateTime(u"GIO", 36187.009 / 86400);
  CallBuilder select(u"select");
  select.Text(u"table", u"select ID, OK, LUC, GIO from E order by ID");

  std::vector<std::unique_ptr<TRpcValue>> results = Post({&uid, &*select});
  ASSERT_EQ(results.size(), 2u);
  // When UID fails, its exception text is printed.
  ASSERT_EQ(results[0]->GetValueType(), rpc_Boolean) << Utf8(results[0]->asException());
  TRpcDataSet* read = results[1]->asDataSet();
  ASSERT_NE(read, nullptr);
  // Row 1's .9999 reads back as .999 and stays on 5 January; row 2 prints its 9 ms as ".9", with
  // no leading zeros in any part.
  EXPECT_EQ(DataSetRows(*read),
            (std::vector<std::string>{"1|F|2024-1-5 23:59:59.999|23:59:59.999", "2|T|2024-1-5 10:3:7.9|10:3:7.9"}));
  // The database holds exactly 9 ms, written as 0090 in tenths of a millisecond.
  EXPECT_EQ(TableRows(u"select cast(LUC as varchar(24)), cast(GIO as varchar(13)) from E where ID = 2"),
            (std::vector<std::string>{"2024-01-05 10:03:07.0090|10:03:07.0090"}));
}

TEST_F(FunctionsHttpTest, LogonIsRegisteredWithTheOthers) {
  // No user name is valid: "ON" answers 0, anything else 1.
  CallBuilder on(u"Logon");
  // Action " on " still counts as ON and answers 0, so blanks and case are ignored.
  on.Text(u"Who", u"admin").Text(u"Action", u" on ");
  CallBuilder off(u"Logon");
  off.Text(u"Who", u"admin").Text(u"Action", u"OFF");
  // "?ID=NEW" asks for a new session, which is why a cookie is expected.
  std::vector<std::unique_ptr<TRpcValue>> results = Post({&*on, &*off}, "/biolife?ID=NEW");
  EXPECT_FALSE(last_cookie_.empty());
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]->asInteger(), 0);
  EXPECT_EQ(results[1]->asInteger(), 1);

  std::vector<std::u16string> names;
  // The group's registration order, which must match the fixed list of nine names.
  for (int i = 0; i < group_.Functions().Count(); ++i) {
    names.push_back(group_.Functions().Get(i)->FunctionName());
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Logon", u"select", u"UID", u"getid", u"Logon2",
                                                u"GETMAXTS", u"ExecProc", u"multi_select",
                                                u"runsql"}));
}

// Many keep-alive clients at once, on one event loop and a pool of three:
// each "getid" waits for its group's commit holding no thread, and still
// every call gets its own step of the sequence, a call naming an unknown
// sequence fails alone, and the call figures count every call when it ends.
TEST_F(FunctionsHttpTest, GetIdFromManyClientsAtOnceAnswersEachItsOwnValue) {
  // Starting at 0 with a step of 2, the first value drawn is 2, so the check below expects 2, 4, 6
  // and so on.
  Exec("CREATE SEQUENCE MANY_SEQ START WITH 0 INCREMENT BY 2;");
  figures::Registry& registry = figures::Registry::Global();
  TCallFiguresObserver observer(registry);
  // The observer counts calls only while it is attached; it is detached once every client has
  // joined.
  group_.SetCallObserver(&observer);
  const std::size_t getid_index = figures::FunctionIndex(u"getid");
  // Figures are compared as a difference from this snapshot, since the registry is global.
  const figures::Snapshot before = registry.Take();

  constexpr int kClients = 16;
  constexpr int kCallsEach = 12;
  std::vector<std::vector<std::int64_t>> drawn(kClients);
  std::vector<int> failed(kClients, 0);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      e2e::Client client(Port());
      for (int i = 0; i < kCallsEach; ++i) {
        // Calls with (c + i) % 7 == 0 name a missing sequence; for example c = 3 and i = 4 gives
        // 7.
        const bool unknown = (c + i) % 7 == 0;
        CallBuilder call(u"getid");
        call.Text(u"seqname", unknown ? u"NO_SUCH_SEQ" : u"many_seq");
        // Each client keeps one keep-alive connection for all of its 12 posts.
        std::optional<e2e::Reply> reply = client.Post("/biolife", call->toCode());
        // Inside the lambda, a failed ASSERT only ends that client's thread.
        ASSERT_TRUE(reply.has_value());
        std::string code;
        ASSERT_TRUE(UncompressBody(reply->body, 1 << 20, code));
        std::int64_t position = 0;
        std::unique_ptr<TRpcValue> value = TRpcValue::FromCode(code, position);
        if (unknown) {
          EXPECT_NE(code.find("NO_SUCH_SEQ"), std::string::npos) << code;
          ++failed[c];
        } else {
          ASSERT_EQ(value->GetValueType(), rpc_LargeInt) << code;
          drawn[c].push_back(value->asLargeInt());
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  group_.SetCallObserver(nullptr);

  std::set<std::int64_t> all;
  std::size_t count = 0;
  int failures = 0;
  for (int c = 0; c < kClients; ++c) {
    count += drawn[c].size();
    all.insert(drawn[c].begin(), drawn[c].end());
    failures += failed[c];
  }
  // The set is smaller than the count only if some value was drawn twice.
  EXPECT_EQ(all.size(), count) << "two calls drew the same value";
  std::int64_t expected = 2;
  // Successful draws must fill 2, 4, 6 and onward without a gap; a step drawn but never answered
  // would show up here.
  for (std::int64_t value : all) {
    ASSERT_EQ(value, expected) << "a step of the sequence was skipped or misplaced";
    expected += 2;
  }
  const figures::Snapshot after = registry.Take();
  // Calls counts successes and failures alike: 16 × 12 = 192.
  EXPECT_EQ(after.functions[getid_index].Calls() - before.functions[getid_index].Calls(),
            static_cast<std::uint64_t>(kClients * kCallsEach));
  EXPECT_EQ(after.functions[getid_index].errors - before.functions[getid_index].errors,
            static_cast<std::uint64_t>(failures));
  // With every client joined, no call may still be counted as running.
  EXPECT_EQ(after.calls_in_flight, 0);
}

}  // namespace
}  // namespace vorn::functions_test
