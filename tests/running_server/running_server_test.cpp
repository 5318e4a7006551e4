// The remote functions end to end against a server that runs on its own, such
// as VORNSERVER.exe under wine: calls go over HTTP to 127.0.0.1:<port>, and
// what they wrote is read back through this machine's Firebird client on the
// same database. scripts/test-windows.sh runs it; it is not a ctest test,
// since it needs that server. Settings (all required):
//   VORN_RUNNING_SERVER_PORT  the server's port on 127.0.0.1
//   VORN_RUNNING_SERVER_FB    the Firebird server of its database, host/port
//   VORN_RUNNING_SERVER_DB    the database file as that server names it
//   VORN_TEST_FB_PASSWORD     SYSDBA's password there (default "pinecrest")

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "db/db_connection.h"
#include "db/db_query.h"
#include "db/sql_script.h"
#include "module_http_client.h"
#include "protocol/deflate/rpc_compression.h"
#include "protocol/text/rpc_errors.h"
#include "protocol/value/rpc_info.h"

namespace vorn::running_server_test {
namespace {

using Rows = std::vector<std::string>;

// Returns an empty string for an unset variable, so SetUp and Connect treat unset and empty alike.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::string Utf8(std::u16string_view text) { return Utf8FromUtf16(text); }

// One call's reply: the decoded values and whether the body came compressed.
struct Answer {
  // One entry per value decoded from the reply, in the order they follow each other in the body,
  // which is the order of the posted calls.
  std::vector<std::unique_ptr<TRpcValue>> values;
  // Taken from the raw body before UncompressBody, which yields the plain code either way.
  bool compressed = false;
};

class RunningServerTest : public ::testing::Test {
 protected:
  // Each test reads the three settings afresh; the ASSERT stops the test before any request when
  // one is missing, and std::stoi throws if the port text does not start with a number.
  void SetUp() override {
    const std::string port = Env("VORN_RUNNING_SERVER_PORT");
    fb_ = Env("VORN_RUNNING_SERVER_FB");
    db_ = Env("VORN_RUNNING_SERVER_DB");
    ASSERT_FALSE(port.empty() || fb_.empty() || db_.empty())
        << "VORN_RUNNING_SERVER_PORT, _FB and _DB name the server under test (scripts/test-windows.sh sets them)";
    port_ = static_cast<std::uint16_t>(std::stoi(port));
  }

  // Posts `calls` in one request on a connection of its own.
  Answer Post(const std::vector<TRpcFunctionInfo*>& calls) const {
    std::string body;
    // The calls' codes are joined into one body, so several calls travel in one request and the
    // reply carries one value for each.
    for (TRpcFunctionInfo* call : calls) body += call->toCode();
    e2e::Client client(port_);
    std::optional<e2e::Reply> reply = client.Post("/biolife", body);
    Answer answer;
    // No reply is recorded as a failure and yields an Answer with no values, which PostOne and the
    // size checks then report.
    if (!reply) {
      ADD_FAILURE() << "no reply";
      return answer;
    }
    EXPECT_EQ(reply->status, 200);
    answer.compressed = HasCompressionMarker(reply->body);
    std::string code;
    // 256 << 20 is 256 MiB, far more than the 1 << 20 (1 MiB) the getid test passes for its one
    // small value.
    EXPECT_TRUE(UncompressBody(reply->body, 256 << 20, code));
    std::int64_t position = 0;
    // FromCode advances position past each value it reads, so the loop ends once the whole decoded
    // code has been consumed.
    while (position < static_cast<std::int64_t>(code.size())) {
      answer.values.push_back(TRpcValue::FromCode(code, position));
    }
    return answer;
  }
  // On any count but one it records a failure and returns a default TRpcValue instead of null, so
  // the callers' type checks fail rather than dereference nothing.
  std::unique_ptr<TRpcValue> PostOne(TRpcFunctionInfo& call) const {
    Answer answer = Post({&call});
    if (answer.values.size() != 1) {
      ADD_FAILURE() << answer.values.size() << " values for one call";
      return std::make_unique<TRpcValue>();
    }
    return std::move(answer.values[0]);
  }

  [[nodiscard]] std::unique_ptr<db::TDbConnection> Connect() const {
    db::TDbConnectionParams p;
    p.client_library = "/nonexistent/libfbclient.so";  // the system's
    p.server = fb_;
    p.database = db_;
    p.user_name = "SYSDBA";
    const std::string password = Env("VORN_TEST_FB_PASSWORD");
    p.password = password.empty() ? "pinecrest" : password;
    // Every helper opens its own connection and drops it on return, so no database state is held
    // between calls.
    auto c = std::make_unique<db::TDbConnection>(p);
    c->Connect();
    return c;
  }
  void Exec(const std::string& script) const {
    auto c = Connect();
    db::RunSqlScript(*c, script);
  }
  // The rows of `sql` read here, each as its columns' texts joined with "|".
  Rows TableRows(std::u16string_view sql) const {
    // The query reads over a fresh connection; the Commit after Close ends its transaction before
    // the connection goes.
    auto c = Connect();
    db::TDbQuery q;
    q.SetConnection(c.get());
    q.SetSQL(sql);
    q.Open();
    Rows rows;
    for (; !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i) {
        if (i > 0) row += "|";
        // NULL cells become "<null>", the same marker DataSetRows writes, so server and local rows
        // compare as plain text.
        row += q.Fields(i).IsNull() ? "<null>" : Utf8(q.Fields(i).AsString());
      }
      rows.push_back(row);
    }
    q.Close();
    c->Commit();
    return rows;
  }

  std::uint16_t port_ = 0;
  std::string fb_;
  std::string db_;
};

void AddParam(TRpcFunctionInfo& call, std::u16string_view pname, const Variant& pvalue) {
  // The qpara array is made with the first parameter and reused after; each record goes at index
  // Count(), so parameters keep the order they were added in.
  TRpcArray* items = call.isNull(u"qpara") ? call.NewArray(u"qpara") : call.asArray(u"qpara");
  TRpcRecord* item = items->NewRecord(items->Count());
  item->SetAsText(u"pname", pname);
  item->SetAsValue(u"pvalue", pvalue);
}

// A dataset's rows, each as its cells' texts joined with "|".
Rows DataSetRows(TRpcDataSet& ds) {
  Rows rows;
  // First() rewinds the cursor, so the same dataset can be turned into rows more than once.
  for (ds.First(); !ds.Eof(); ds.Next()) {
    std::string row;
    for (int i = 0; i < ds.FieldCount(); ++i) {
      if (i > 0) row += "|";
      const std::u16string& name = ds.FieldName(i);
      row += ds.isNull(name) ? "<null>" : Utf8(ds.asText(name));
    }
    rows.push_back(row);
  }
  return rows;
}

// FNV-1a over the rows in order.
std::uint64_t Checksum(const Rows& rows) {
  std::uint64_t h = 14695981039346656037ull;
  for (const std::string& row : rows) {
    // Each row is hashed with a trailing newline so row boundaries count: rows "ab","c" and
    // "a","bc" give different sums.
    for (unsigned char ch : row + "\n") h = (h ^ ch) * 1099511628211ull;
  }
  return h;
}

TEST_F(RunningServerTest, Logon2AcceptsTheRightPasswordOnly) {
  struct Case {
    const char* what;
    std::u16string password;
    std::string expected;  // HO_TEN, or the message
  };
  const Case cases[] = {
      {"right", u"demo123", "Nguyễn Văn Quản Trị"},
      {"wrong", u"demo124", "Mật khẩu không đúng"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRpcFunctionInfo logon(u"Logon2");
    logon.SetAsText(u"UName", u"admin");
    logon.SetAsText(u"MA_DV2", u"DV01");
    logon.SetAsText(u"UPass", c.password);
    std::unique_ptr<TRpcValue> result = PostOne(logon);
    // The reply's type decides what is compared, a dataset's HO_TEN or an exception's message, so
    // a wrong password that logs on, or a right one that is refused, fails its case.
    if (result->GetValueType() == rpc_Exception) {
      EXPECT_EQ(Utf8(result->asException()), c.expected);
    } else {
      ASSERT_EQ(result->GetValueType(), rpc_DataSet);
      EXPECT_EQ(Utf8(result->asDataSet()->asWideString(u"HO_TEN")), c.expected);
    }
  }
}

TEST_F(RunningServerTest, ASelectOfTenThousandRowsArrivesWholeAndCompressed) {
  // 10500 rows are written but the parameter hi is 10000, so the reply must hold exactly the 10000
  // filtered rows and not the whole table.
  Exec("RECREATE TABLE W_ROWS (ID INTEGER NOT NULL PRIMARY KEY, TEN VARCHAR(100), SO NUMERIC(18,2));\n"
       "SET TERM ^ ;\n"
       "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN\n"
       "  WHILE (i < 10500) DO BEGIN\n"
       "    INSERT INTO W_ROWS VALUES (:i, 'Tài sản số ' || :i || ' của đơn vị', :i * 1.25);\n"
       "    i = i + 1;\n"
       "  END\n"
       "END^\n"
       "SET TERM ; ^\n");
  const std::u16string sql = u"select ID, TEN, SO from W_ROWS where ID < :hi order by ID";
  TRpcFunctionInfo select(u"select");
  select.SetAsText(u"table", sql);
  AddParam(select, u"hi", Variant::Int32(10000));
  Answer answer = Post({&select});
  ASSERT_EQ(answer.values.size(), 1u);
  EXPECT_TRUE(answer.compressed);
  TRpcDataSet* rows = answer.values[0]->asDataSet();
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->RowCount(), 10000);
  // The same rows read here: IDs and texts alike, the amounts as numbers.
  Rows got = DataSetRows(*rows);
  Rows want = TableRows(u"select ID, TEN, cast(SO as double precision) from W_ROWS where ID < 10000 order by ID");
  // Both sides reprint the last column through std::stod and std::to_string with six decimals, so
  // the server's NUMERIC text and the local double agree; for ID 1 the amount 1.25 becomes
  // "1.250000".
  for (Rows* side : {&got, &want}) {
    for (std::string& row : *side) {
      const std::size_t last = row.rfind('|');
      row = row.substr(0, last) + "|" + std::to_string(std::stod(row.substr(last + 1)));
    }
  }
  EXPECT_EQ(got.front(), "0|Tài sản số 0 của đơn vị|0.000000");
  // The checksum compares all 10000 rows at once; the first and last rows are compared as text so
  // that a failure shows readable data.
  EXPECT_EQ(Checksum(got), Checksum(want));
  EXPECT_EQ(got.back(), want.back());
}

TEST_F(RunningServerTest, MultiSelectAnswersEachQueryWithItsOwnParameters) {
  TRpcFunctionInfo call(u"multi_select");
  // Both queries name their parameter u but get different values, DV02 and DV01, so the reply
  // shows that each query bound only its own qpara list.
  call.SetAsText(u"sql1", u"select TEN2 from dmdv where ma_dv2 = :u");
  TRpcRecord* p1 = call.NewArray(u"qpara1")->NewRecord(0);
  p1->SetAsText(u"pname", u"u");
  p1->SetAsText(u"pvalue", u"DV02");
  call.SetAsText(u"sql2", u"select MA_TS0, BIEN_SO from TS_OTO where MA_DV2 = :u order by MA_TS0");
  TRpcRecord* p2 = call.NewArray(u"qpara2")->NewRecord(0);
  p2->SetAsText(u"pname", u"u");
  p2->SetAsText(u"pvalue", u"DV01");
  std::unique_ptr<TRpcValue> result = PostOne(call);
  TRpcRecord* record = result->asRecord();
  ASSERT_NE(record, nullptr) << Utf8(result->asException());
  ASSERT_EQ(record->FieldCount(), 2);
  EXPECT_EQ(DataSetRows(*record->asDataSet(u"ds1")), (Rows{"Văn phòng Sở"}));
  EXPECT_EQ(DataSetRows(*record->asDataSet(u"ds2")), (Rows{"1|49A-123.45", "2|49C-678.90"}));
}

TEST_F(RunningServerTest, RunsqlAndExecProcWriteWhatTheyAreGiven) {
  // The table is emptied first, so the two rows read back are the ones written here; ordering by
  // ID puts the runsql row with ID -1 first as long as GHI_NHAT_KY gives its row a larger ID.
  Exec("DELETE FROM NHAT_KY;");
  TRpcFunctionInfo runsql(u"runsql");
  runsql.SetAsText(u"table", u"insert into NHAT_KY (ID, MA_DV2, NOI_DUNG) values (:id, :dv, :nd)");
  AddParam(runsql, u"id", Variant::Int32(-1));
  AddParam(runsql, u"dv", Variant::UString(u"DV02"));
  AddParam(runsql, u"nd", Variant::UString(u"Sửa chữa nhà kho"));
  std::unique_ptr<TRpcValue> ran = PostOne(runsql);
  ASSERT_EQ(ran->GetValueType(), rpc_Boolean) << Utf8(ran->asException());

  TRpcFunctionInfo proc(u"ExecProc");
  proc.SetAsText(u"procname", u"GHI_NHAT_KY");
  AddParam(proc, u"P_MA_DV2", Variant::UString(u"DV01"));
  AddParam(proc, u"P_NOI_DUNG", Variant::UString(u"Đăng nhập lúc sáng"));
  std::unique_ptr<TRpcValue> called = PostOne(proc);
  ASSERT_EQ(called->GetValueType(), rpc_Boolean) << Utf8(called->asException());

  EXPECT_EQ(TableRows(u"select MA_DV2, NOI_DUNG from NHAT_KY order by ID"),
            (Rows{"DV02|Sửa chữa nhà kho", "DV01|Đăng nhập lúc sáng"}));
}

TEST_F(RunningServerTest, GetmaxtsAnswersTheHighestAssetNumberOfEachTable) {
  // Each pair is a LOAI_TS and the highest asset number expected for unit DV01 in the table that
  // type selects.
  const std::pair<int, std::int64_t> cases[] = {{1, 2}, {2, 1}, {3, 2}, {4, 1}};
  for (const auto& [loai_ts, expected] : cases) {
    SCOPED_TRACE(loai_ts);
    TRpcFunctionInfo call(u"GETMAXTS");
    call.SetAsText(u"MA_LTS", u"x");
    call.SetAsInteger(u"LOAI_TS", loai_ts);
    call.SetAsText(u"PMA_DV2", u"DV01");
    std::unique_ptr<TRpcValue> result = PostOne(call);
    ASSERT_EQ(result->GetValueType(), rpc_LargeInt) << Utf8(result->asException());
    EXPECT_EQ(result->asLargeInt(), expected);
  }
}

TEST_F(RunningServerTest, UidInsertsUpdatesAndDeletesTextsMillisecondsAndBooleans) {
  Exec("RECREATE TABLE W_UID (ID INTEGER NOT NULL PRIMARY KEY, TEN VARCHAR(100), LUC TIMESTAMP, OK BOOLEAN);"
       "INSERT INTO W_UID VALUES (1, 'Bàn làm việc', '2024-01-05 08:00:00.5', FALSE);"
       "INSERT INTO W_UID VALUES (2, 'Ghế xoay', NULL, TRUE);");
  constexpr double kDay = 45296;  // 2024-01-05
  struct Row {
    int id;
    std::u16string ten;
    double luc;
    bool ok;
  };
  TRpcFunctionInfo uid(u"UID");
  uid.SetAsText(u"table", u"W_UID");
  uid.SetAsText(u"KeyFields", u"ID");
  // change_data holds the list of actions at index 0 and one dataset of rows at index 1; each add
  // call appends one action and then its rows.
  TRpcArray* change = uid.NewArray(u"change_data");
  TRpcArray* actions = change->NewArray(0);
  TRpcDataSet* rows = change->NewDataSet(1);
  rows->SetField(u"ID", ft_Integer, 0, false);
  rows->SetField(u"TEN", ft_WideString, 100, false);
  rows->SetField(u"LUC", ft_DateTime, 0, false);
  rows->SetField(u"OK", ft_Boolean, 0, false);
  auto add = [&](TRpcDataSetAction action, std::vector<Row> given) {
    actions->SetAsInteger(actions->Count(), action);
    for (const Row& r : given) {
      rows->Append();
      rows->SetAsInteger(u"ID", r.id);
      rows->SetAsText(u"TEN", r.ten);
      rows->SetAsDateTime(u"LUC", r.luc);
      rows->SetAsBoolean(u"OK", r.ok);
    }
  };
  // 36187.009 seconds is 10 h 3 min 7.009 s, so this fraction of a day puts LUC at 10:03:07.009,
  // the time expected for row 3.
  add(rds_Insert, {{3, u"Tủ hồ sơ “Đặc biệt”", kDay + 36187.009 / 86400, true}});
  // Row 1 is given twice; the expected result holds the second version, with 86399.999 seconds
  // (23:59:59.999) and TRUE.
  add(rds_Update, {{1, u"Bàn làm việc", kDay, false}, {1, u"Bàn họp Ủy ban", kDay + 86399.999 / 86400, true}});
  // Only ID is needed to find the row; the other cells are placeholders, and row 2 must be gone
  // afterwards.
  add(rds_Delete, {{2, u"", 0, false}});
  std::unique_ptr<TRpcValue> result = PostOne(uid);
  ASSERT_EQ(result->GetValueType(), rpc_Boolean) << Utf8(result->asException());
  EXPECT_TRUE(result->asBoolean());
  // Casting LUC to text shows four decimals of seconds, so the milliseconds of both written times
  // are checked, not just whole seconds.
  EXPECT_EQ(TableRows(u"select ID, TEN, cast(LUC as varchar(24)), cast(OK as varchar(5)) from W_UID order by ID"),
            (Rows{"1|Bàn họp Ủy ban|2024-01-05 23:59:59.9990|TRUE",
                  "3|Tủ hồ sơ “Đặc biệt”|2024-01-05 10:03:07.0090|TRUE"}));
}

TEST_F(RunningServerTest, GetidFromEightClientsAtOnceNeverRepeats) {
  constexpr int kClients = 8;
  constexpr int kCallsEach = 10;
  // Each thread writes only its own vector, so the draws need no lock.
  std::vector<std::vector<std::int64_t>> drawn(kClients);
  std::atomic<int> failures{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kClients) std::this_thread::yield();
      for (int n = 0; n < kCallsEach; ++n) {
        TRpcFunctionInfo getid(u"getid");
        getid.SetAsText(u"seqname", u"GEN_ID_TS");
        std::string body = getid.toCode();
        // A new client per call gives each request its own connection.
        e2e::Client client(port_);
        std::optional<e2e::Reply> reply = client.Post("/biolife", body);
        std::string code;
        if (!reply || reply->status != 200 || !UncompressBody(reply->body, 1 << 20, code)) {
          failures.fetch_add(1);
          continue;
        }
        std::int64_t position = 0;
        std::unique_ptr<TRpcValue> value = TRpcValue::FromCode(code, position);
        // Either integer type is accepted, and asLargeInt reads it as 64 bits.
        if (value->GetType() != rpc_LargeInt && value->GetType() != rpc_Integer) {
          failures.fetch_add(1);
          continue;
        }
        drawn[i].push_back(value->asLargeInt());
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(failures.load(), 0);
  std::set<std::int64_t> distinct;
  for (const auto& mine : drawn) distinct.insert(mine.begin(), mine.end());
  // 80 distinct values from 80 calls means no number was drawn twice; any failed call also leaves
  // the set short of 80.
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kClients * kCallsEach));
}

}  // namespace
}  // namespace vorn::running_server_test
