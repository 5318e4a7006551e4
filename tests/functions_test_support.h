#ifndef VORN_TESTS_FUNCTIONS_TEST_SUPPORT_H_
#define VORN_TESTS_FUNCTIONS_TEST_SUPPORT_H_

// The remote functions on a real embedded Firebird database made for the
// test from db/schema.sql and db/demo_data.sql, behind a small pool, the
// registration the data module uses and a socket-free Sender. Every test
// checks afterwards that no pool slot is left lent.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "db/db_connection.h"
#include "db/db_query.h"
#include "db/db_sql.h"
#include "db/sql_script.h"
#include "db/testing_db.h"
#include "log/log.h"
#include "log/log_testing.h"
#include "pool/das_connection_pool.h"
#include "protocol/server/fake_connection_for_test.h"
#include "protocol/server/function_group.h"
#include "protocol/server/server_module.h"
#include "protocol/value/rpc_info.h"
#include "server/remote_function_context.h"
#include "server/remote_functions.h"

namespace vorn::functions_test {

// A file of the source tree, e.g. "db/schema.sql". Throws when it can't be
// read: an empty schema would pass for a database without tables.
inline std::string ReadSourceFile(std::string_view relative) {
  const std::filesystem::path file = std::filesystem::path(VORN_SOURCE_DIR) / relative;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in || text.str().empty()) throw std::runtime_error("cannot read " + file.string());
  return text.str();
}

inline std::string Utf8(std::u16string_view text) { return Utf8FromUtf16(text); }

// A database of the demo schema and data in a temporary folder of its own,
// removed afterwards. Building the schema takes seconds (each DDL statement
// is committed to disk), so the first test builds a template file once per
// schema version and every test starts from a copy of it. With a `server`,
// every attachment goes through that Firebird server (on this machine), as
// in remote mode.
class DemoDatabase {
 public:
  explicit DemoDatabase(std::string server = "") : server_(std::move(server)) {
    char tmpl[] = "/tmp/vorn_functions_test_XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    if (dir == nullptr) std::abort();
    dir_ = dir;
    path_ = dir_ + "/VORN.FDB";
    std::filesystem::copy_file(Template(), path_);
  }
  ~DemoDatabase() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  DemoDatabase(const DemoDatabase&) = delete;
  DemoDatabase& operator=(const DemoDatabase&) = delete;

  // Embedded attachment parameters (the embedded engine checks no
  // password), or the server's with the test password.
  [[nodiscard]] db::TDbConnectionParams Params() const {
    db::TDbConnectionParams p = ParamsFor(path_);
    if (!server_.empty()) {
      p.server = server_;
      const char* password = std::getenv("VORN_TEST_FB_PASSWORD");
      p.password = password != nullptr && *password != '\0' ? password : "pinecrest";
    }
    return p;
  }
  [[nodiscard]] std::unique_ptr<db::TDbConnection> Connect() const {
    auto c = std::make_unique<db::TDbConnection>(Params());
    c->Connect();
    return c;
  }
  [[nodiscard]] const std::string& dir() const { return dir_; }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  static db::TDbConnectionParams ParamsFor(const std::string& path) {
    db::TDbConnectionParams p;
    p.client_library = "/nonexistent/libfbclient.so";  // falls back to the system's
    p.database = path;
    p.user_name = "SYSDBA";
    p.password = "unused";
    return p;
  }

  // The template for the current schema and data, made when missing. A
  // template is built under a private name and renamed into place, so tests
  // running in parallel never copy a half-built file.
  static std::string Template() {
    const std::string schema = ReadSourceFile("db/schema.sql");
    const std::string data = ReadSourceFile("db/demo_data.sql");
    const std::string path = "/tmp/vorn_functions_template_" +
                             std::to_string(std::hash<std::string>{}(schema + '\0' + data)) + ".fdb";
    if (std::filesystem::exists(path)) return path;
    char tmpl[] = "/tmp/vorn_functions_build_XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    if (dir == nullptr) std::abort();
    const std::string building = std::string(dir) + "/template.fdb";
    {
      db::TDbConnection c(ParamsFor(building));
      c.CreateDatabase();
      db::RunSqlScript(c, schema);
      db::RunSqlScript(c, data);
    }
    std::filesystem::rename(building, path);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return path;
  }

  std::string server_;
  std::string dir_;
  std::string path_;
};

// A dataset's rows, each as its cells' texts joined with "|" (null cells as
// "<null>"); the current row is left where it was.
inline std::vector<std::string> DataSetRows(TRpcDataSet& ds) {
  const int keep = ds.Row();
  std::vector<std::string> rows;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    std::string row;
    for (int i = 0; i < ds.FieldCount(); ++i) {
      if (i > 0) row += "|";
      const std::u16string& name = ds.FieldName(i);
      row += ds.isNull(name) ? "<null>" : Utf8(ds.asText(name));
    }
    rows.push_back(row);
  }
  ds.SetRow(keep);
  return rows;
}

// A dataset's field names joined with ",".
inline std::string DataSetFields(const TRpcDataSet& ds) {
  std::string names;
  for (int i = 0; i < ds.FieldCount(); ++i) names += (i > 0 ? "," : "") + Utf8(ds.FieldName(i));
  return names;
}

// Builds a call: Call(u"select").Text(u"table", u"...").
class CallBuilder {
 public:
  explicit CallBuilder(std::u16string name) : call_(std::make_unique<TRpcFunctionInfo>(std::move(name))) {}
  CallBuilder& Text(std::u16string_view name, std::u16string_view value) {
    call_->SetAsText(name, value);
    return *this;
  }
  CallBuilder& Int(std::u16string_view name, std::int32_t value) {
    call_->SetAsInteger(name, value);
    return *this;
  }
  // A parameter list item {pname, pvalue} appended to array `list`.
  CallBuilder& Param(std::u16string_view list, std::u16string_view pname, const Variant& pvalue) {
    TRpcArray* items = call_->isNull(list) ? call_->NewArray(list) : call_->asArray(list);
    TRpcRecord* item = items->NewRecord(items->Count());
    item->SetAsText(u"pname", pname);
    item->SetAsValue(u"pvalue", pvalue);
    return *this;
  }
  TRpcFunctionInfo& operator*() { return *call_; }
  TRpcFunctionInfo* operator->() { return call_.get(); }

 private:
  std::unique_ptr<TRpcFunctionInfo> call_;
};

class FunctionsTest : public ::testing::Test {
 protected:
  static constexpr int kPoolSize = 3;

  // Whether the database is reached through the Firebird server that
  // VORN_TEST_FB_SERVER names (scripts/firebird-server.sh starts one); the
  // test is skipped when none is named, and fails under CI. A derived
  // fixture's SetUp returns when this one skipped or failed (Ready()).
  virtual bool Remote() const { return false; }
  // Slots of the test's pool.
  virtual int PoolSize() const { return kPoolSize; }

  void SetUp() override {
    std::string server;
    if (Remote()) VORN_REMOTE_SERVER_OR_SKIP(server);
    db_ = std::make_unique<DemoDatabase>(server);
    log_testing::SetProgramPath(db_->dir() + "/VORNSERVER");
    StartLogging();
    const db::TDbConnectionParams p = db_->Params();
    context_ = std::make_unique<TPooledFunctionContext>(
        TDbLocation{p.client_library, p.server, p.database, p.user_name, p.password});
    pool_ = std::make_unique<TDASConnectionPool>(PoolSize(), 60, std::chrono::minutes(1),
                                                 [](std::string_view) {});
    context_->SetPool(pool_.get());
    RegisterRemoteFunctions(group_, *context_);
  }

  // Whether SetUp got as far as a pool: false after a skip or a failure.
  [[nodiscard]] bool Ready() const { return pool_ != nullptr; }

  void TearDown() override {
    if (!pool_) return;  // skipped
    EXPECT_FALSE(AnySlotInUse()) << "a connection was not given back";
    context_->SetPool(nullptr);
    pool_.reset();
    StopLogging();
    db_.reset();
  }

  // Runs `call` through the function group as the server module would.
  // Throws what the handler throws.
  std::unique_ptr<TRpcValue> Run(TRpcFunctionInfo& call) {
    auto result = std::make_unique<TRpcValue>();
    TRpcCommandInfo info;
    info.Sender = &sender_;
    info.Group = &group_;
    group_.CallFunction(info, call, *result, false);
    return result;
  }
  std::unique_ptr<TRpcValue> Run(CallBuilder& call) { return Run(*call); }

  // The message the call fails with (UTF-8), or "<no failure>".
  std::string Failure(TRpcFunctionInfo& call) {
    try {
      (void)Run(call);
    } catch (const std::exception& e) {
      return Utf8(RpcMessage(e));
    }
    return "<no failure>";
  }
  std::string Failure(CallBuilder& call) { return Failure(*call); }

  static std::u16string RpcMessage(const std::exception& e) {
    if (const auto* rpc = dynamic_cast<const RpcError*>(&e)) return rpc->message();
    return Utf16FromUtf8(e.what());
  }

  // Runs statements on a connection of the test's own, committed.
  void Exec(const std::string& script) {
    auto c = db_->Connect();
    db::RunSqlScript(*c, script);
  }

  // The rows of `sql` read on a connection of the test's own, each row as
  // its columns' texts joined with "|" (NULL as "<null>").
  std::vector<std::string> TableRows(std::u16string_view sql) {
    auto c = db_->Connect();
    db::TDbQuery q;
    q.SetConnection(c.get());
    q.SetSQL(sql);
    q.Open();
    std::vector<std::string> rows;
    for (; !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i) {
        if (i > 0) row += "|";
        row += q.Fields(i).IsNull() ? "<null>" : Utf8(q.Fields(i).AsString());
      }
      rows.push_back(row);
    }
    q.Close();
    c->Commit();
    return rows;
  }

  bool AnySlotInUse() const {
    for (int i = 0; i < pool_->PoolSize(); ++i) {
      IConnectionPtr slot = pool_->Slot(i);
      if (slot && slot->InUse()) return true;
    }
    return false;
  }
  // Whether the pool has opened any connection so far.
  bool AnythingBorrowed() const { return static_cast<bool>(pool_->Slot(0)); }
  // The default transaction state of the connection in slot `index`.
  bool InTransaction(int index = 0) const {
    IConnectionPtr slot = pool_->Slot(index);
    return slot && slot->Connection()->InTransaction();
  }

  // Lends the first `count` slots to the test; the borrowed connections go
  // back when the holder is destroyed. The next call then borrows slot
  // `count`, the lowest free one.
  class FirstSlots {
   public:
    FirstSlots(FunctionsTest& t, int count) : t_(t) {
      for (int i = 0; i < count; ++i) {
        int id = -1;
        held_.push_back(t.context_->GetConn(id));
        ids_.push_back(id);
      }
    }
    ~FirstSlots() {
      for (int id : ids_) t_.context_->LeaveConnection(id);
    }

   private:
    FunctionsTest& t_;
    std::vector<IConnectionPtr> held_;
    std::vector<int> ids_;
  };
  // Every slot.
  class AllSlots : public FirstSlots {
   public:
    explicit AllSlots(FunctionsTest& t) : FirstSlots(t, kPoolSize) {}
  };

  // Every line of today's log file(s) so far.
  std::string LogText() const {
    std::string text;
    const std::string folder = log_testing::LogFolder();
    if (folder.empty() || !std::filesystem::exists(folder)) return text;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      text += s.str();
    }
    return text;
  }

  std::unique_ptr<DemoDatabase> db_;
  std::unique_ptr<TPooledFunctionContext> context_;
  std::unique_ptr<TDASConnectionPool> pool_;
  TRpcSessionStore store_;
  testing::FakeConnection sender_{store_};
  TRpcFunctionGroup group_;
};

// Runs each TEST_P of `Fixture` on the embedded engine and again through a
// Firebird server (skipped when none is named); instantiate with
// INSTANTIATE_TEST_SUITE_P(Modes, Suite, ::testing::Bool(), ModeName).
template <class Fixture>
class InBothModes : public Fixture, public ::testing::WithParamInterface<bool> {
 protected:
  bool Remote() const override { return this->GetParam(); }
};

inline std::string ModeName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Remote" : "Embedded";
}

}  // namespace vorn::functions_test

#endif  // VORN_TESTS_FUNCTIONS_TEST_SUPPORT_H_
