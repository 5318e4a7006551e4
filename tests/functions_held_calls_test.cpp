// Calls that wait on a database lock, end to end over HTTP: with every pool
// slot held by such a call, one more call is refused at once and requests
// that need no slot are still answered.

#include <memory>
#include <string>
#include <vector>

#include "functions_test_support.h"
#include "http/http_server.h"
#include "module_http_client.h"
#include "protocol/deflate/rpc_compression.h"
#include "server/borrowed_connection.h"
#include "server/data_server_link.h"

namespace vorn::functions_test {
namespace {

// Used as the pool size and to size the HTTP server's lent threads.
constexpr int kSlots = 200;  // the program's pool

// Runs every test once per Bool parameter, each instance named by ModeName.
class HeldCallsTest : public InBothModes<FunctionsTest> {
 protected:
  int PoolSize() const override { return kSlots; }

  void SetUp() override {
    FunctionsTest::SetUp();
    // A skipped test starts no server, and TearDown copes with a null `server_`.
    if (IsSkipped()) return;
    module_.SetModuleFileName("/biolife");
    module_.SetCompression(TRpcCompressLevel::cDefault);
    module_.SetAutoSessions(true);
    module_.SetFunctionGroup(&group_);
    http::HttpLimits limits;  // as the program runs: two loops, a thread lent per held call
    // More lent threads than slots, so the requests beyond the held calls still find a thread.
    limits.lent_threads = kSlots + 56;
    server_ = std::make_unique<http::HttpServer>(limits);
    server_->SetAddress("127.0.0.1");
    // Port 0 lets the system choose; BoundPort reads what it picked.
    server_->SetPort(0);
    server_->AddModule(&link_);
    server_->Listen();
    ASSERT_TRUE(server_->Listening());
  }
  void TearDown() override {
    if (server_) server_->StopListening();
    server_.reset();
    FunctionsTest::TearDown();
  }

  std::uint16_t port() const { return server_->BoundPort(); }

  // A slot counts when it has a connection in use; an empty slot counts as free.
  int SlotsInUse() const {
    int n = 0;
    for (int i = 0; i < pool_->PoolSize(); ++i) {
      IConnectionPtr slot = pool_->Slot(i);
      n += slot && slot->InUse() ? 1 : 0;
    }
    return n;
  }

  // The body of a "runsql" call inserting the row `id`.
  static std::string InsertRowCall(int id) {
    CallBuilder call(u"runsql");
    // The id is bound as parameter `id` through `qpara`.
    call.Text(u"table", u"insert into NHAT_KY (ID, NOI_DUNG) values (:id, 'chờ khóa')")
        .Param(u"qpara", u"id", Variant::Int32(id));
    return call->toCode();
  }

  // The one value a reply carries.
  static std::unique_ptr<TRpcValue> Value(const std::optional<e2e::Reply>& reply) {
    // A missing or non-200 reply records a failure and returns a default value, so the caller's
    // assertions fail instead of reading nothing.
    if (!reply || reply->status != 200) {
      ADD_FAILURE() << "no reply";
      return std::make_unique<TRpcValue>();
    }
    std::string code;
    // The reply body is decompressed with a 1 MiB (1 << 20) limit, then decoded from position 0.
    EXPECT_TRUE(UncompressBody(reply->body, 1 << 20, code));
    std::int64_t position = 0;
    return TRpcValue::FromCode(code, position);
  }

 private:
  TRpcServerModule module_;
  TRpcDataServerLink link_{&module_, &store_};
  std::unique_ptr<http::HttpServer> server_;
};

TEST_P(HeldCallsTest, EverySlotHeldOnALockRefusesOneMoreAtOnceAndServesTheRest) {
  // Another attachment holds uncommitted rows with every key the calls insert.
  auto holder = db_->Connect();
  {
    db::TDbSQL rows;
    rows.SetConnection(holder.get());
    // Inserts IDs 1000 to 1200 (i from 0 to 200 inclusive, 201 rows) uncommitted, covering every
    // held call's key and the extra call's 1200.
    rows.SetSQL(
        u"EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN\n"
        u"  WHILE (i <= 200) DO BEGIN\n"
        u"    INSERT INTO NHAT_KY (ID, NOI_DUNG) VALUES (1000 + :i, 'giữ khóa');\n"
        u"    i = i + 1;\n"
        u"  END\n"
        u"END");
    rows.Execute();
  }

  std::vector<std::unique_ptr<e2e::Client>> held;
  // Each held call goes out on its own client without waiting for a reply, and blocks on a locked
  // key while keeping its slot.
  for (int i = 0; i < kSlots; ++i) {
    held.push_back(std::make_unique<e2e::Client>(port()));
    ASSERT_TRUE(held.back()->Send(e2e::PostRequest("/biolife", InsertRowCall(1000 + i))));
  }
  // Waits up to 120 seconds for all 200 calls to reach the database.
  ASSERT_TRUE(http::testing::WaitUntil([&] { return SlotsInUse() == kSlots; }, std::chrono::seconds(120)))
      << SlotsInUse() << " calls reached the database";

  {
    SCOPED_TRACE("one call more than there are slots");
    e2e::Client extra(port());
    // The call past the last slot, with id 1200, must come back at once as an exception with
    // kNoFreeConnectionMessage.
    auto value = Value(extra.Post("/biolife", InsertRowCall(1000 + kSlots)));
    ASSERT_EQ(value->GetValueType(), rpc_Exception);
    EXPECT_EQ(value->asException(), kNoFreeConnectionMessage);
  }
  {
    SCOPED_TRACE("a plain value");
    e2e::Client plain(port());
    // A plain value is echoed without needing a database slot.
    auto reply = plain.Post("/biolife", "I=1;");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->body, "I=1;");
  }
  {
    SCOPED_TRACE("a session request");
    e2e::Client session(port());
    // ID=NEW opens a session; its cookie is expected to be 32 characters.
    auto reply = session.Post("/biolife?ID=NEW", "");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->SessionCookie().size(), 32u);
  }
  // The extra requests left the held slots as they were.
  EXPECT_EQ(SlotsInUse(), kSlots);

  // Rolling back releases the locks, so every held insert completes and replies true.
  holder->Rollback();
  for (int i = 0; i < kSlots; ++i) {
    SCOPED_TRACE(i);
    auto value = Value(held[static_cast<std::size_t>(i)]->Read(std::chrono::seconds(120)));
    EXPECT_EQ(value->GetValueType(), rpc_Boolean);
    EXPECT_TRUE(value->asBoolean());
  }
  // The holder's rows were rolled back and the refused call inserted nothing, so exactly the held
  // calls' 200 rows (IDs 1000 to 1199) remain in the range.
  EXPECT_EQ(TableRows(u"select count(*) from NHAT_KY where ID between 1000 and 1200"),
            std::vector<std::string>{std::to_string(kSlots)});
}

// Instantiates the suite for false and true.
INSTANTIATE_TEST_SUITE_P(Modes, HeldCallsTest, ::testing::Bool(), ModeName);

}  // namespace
}  // namespace vorn::functions_test
