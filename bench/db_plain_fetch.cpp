// Database yardsticks. A plain Firebird OO-API program fetching 10,000 rows
// x 10 columns on a warm attachment, and drawing sequence values, is what
// the remote functions' end-to-end benchmarks compare against (a "select"
// may take at most 1.1x the plain fetch). Beside it, the same rows through
// the access layer and the result conversion, and the conversion's memory
// on 100,000 rows against their encoded size (the counter mem_per_code).
//
// Embedded by default; with VORN_TEST_FB_SERVER set (scripts/firebird-server.sh
// start) the *Server variants run the same on that server, one attachment
// per thread. Build with the `bench` preset and run
//   build/bench/bin/vorn_db_bench

#include <benchmark/benchmark.h>
#include <firebird/Interface.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/copy_dataset_to_rpc.h"
#include "db/db_connection.h"
#include "db/db_query.h"
#include "db/db_sql.h"
#include "db/fb_client.h"
#include "db/sql_script.h"
#include "protocol/value/dataset.h"

namespace vorn::db {
namespace {

constexpr int kRows = 10000;
constexpr int kBigRows = 100000;

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

// A database with BENCH_ROWS (10 mixed columns) of kBigRows rows and a
// sequence, made once per process.
struct BenchDatabase {
  std::string dir;
  std::string path;
  std::string server;  // empty: embedded

  TDbConnectionParams Params() const {
    TDbConnectionParams p;
    p.server = server;
    p.database = path;
    p.user_name = "SYSDBA";
    p.password = Env("VORN_TEST_FB_PASSWORD", "pinecrest");
    return p;
  }
};

std::vector<std::string>& DirsToRemove() {
  static auto* dirs = new std::vector<std::string>();
  return *dirs;
}

void RemoveDirs() {
  std::error_code ec;
  for (const std::string& d : DirsToRemove()) std::filesystem::remove_all(d, ec);
}

BenchDatabase* MakeDatabase(const std::string& server) {
  auto* db = new BenchDatabase();
  char tmpl[] = "/tmp/vorn_db_bench_XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) std::abort();
  db->dir = tmpl;
  if (DirsToRemove().empty()) std::atexit(RemoveDirs);
  DirsToRemove().push_back(db->dir);
  db->path = db->dir + "/bench.fdb";
  db->server = server;
  TDbConnection c(db->Params());
  c.CreateDatabase();
  RunSqlScript(c,
               "create table bench_rows (id integer not null primary key, code varchar(20),"
               " name varchar(100), amount numeric(18,2), qty integer, price double precision,"
               " born date, stamp timestamp, big bigint, flag smallint);"
               "create sequence bench_seq;"
               "set term ^ ;"
               "execute block as declare i integer = 1; begin"
               "  while (i <= 100000) do begin"
               "    insert into bench_rows values (:i, 'TS' || :i,"
               "      'Máy tính xách tay Dell Latitude số ' || :i, :i * 1.25, mod(:i, 97),"
               "      :i / 7.0, dateadd(mod(:i, 3000) day to date '2000-01-01'),"
               "      dateadd(:i second to timestamp '2020-01-01 00:00:00'), :i * 1000003,"
               "      mod(:i, 2));"
               "    i = i + 1; end end^"
               "set term ; ^");
  return db;
}

BenchDatabase& Embedded() {
  static BenchDatabase* db = MakeDatabase("");
  return *db;
}

BenchDatabase* Server() {
  static BenchDatabase* db = [] {
    std::string server = Env("VORN_TEST_FB_SERVER", "");
    return server.empty() ? nullptr : MakeDatabase(server);
  }();
  return db;
}

// The server's database, or nothing once the run is marked skipped.
BenchDatabase* ServerOrSkip(benchmark::State& state) {
  BenchDatabase* db = Server();
  if (db == nullptr) {
    state.SkipWithError("VORN_TEST_FB_SERVER not set");
    for (auto _ : state) {
    }
  }
  return db;
}

// The plain program: its own attachment, statement and buffer, nothing of
// the access layer but the loaded library.
class PlainFetcher {
 public:
  explicit PlainFetcher(const BenchDatabase& db) : fb_(TFbClient::Load("")), st_(fb_.master()->getStatus()) {
    Firebird::IXpbBuilder* dpb = fb_.util()->getXpbBuilder(&st_, Firebird::IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st_, isc_dpb_user_name, "SYSDBA");
    std::string password = db.Params().password;
    dpb->insertString(&st_, isc_dpb_password, password.c_str());
    dpb->insertString(&st_, isc_dpb_lc_ctype, "UTF8");
    if (db.server.empty()) dpb->insertString(&st_, isc_dpb_config, "Providers=Engine12");
    std::string target = db.server.empty() ? db.path : db.server + "/3050:" + db.path;
    att_ = fb_.dispatcher()->attachDatabase(&st_, target.c_str(), dpb->getBufferLength(&st_),
                                            dpb->getBuffer(&st_));
    dpb->dispose();
    Check();
    tra_ = att_->startTransaction(&st_, 0, nullptr);
    Check();
    select_ = att_->prepare(&st_, tra_, 0, "select * from bench_rows where id <= ?", 3,
                            Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    Check();
    seq_ = att_->prepare(&st_, tra_, 0, "select next value for bench_seq from rdb$database", 3,
                         Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    Check();
    in_meta_ = select_->getInputMetadata(&st_);
    out_meta_ = select_->getOutputMetadata(&st_);
    seq_meta_ = seq_->getOutputMetadata(&st_);
    Check();
    row_.resize(out_meta_->getMessageLength(&st_));
    in_.resize(in_meta_->getMessageLength(&st_));
    seq_row_.resize(seq_meta_->getMessageLength(&st_));
    for (unsigned i = 0, n = out_meta_->getCount(&st_); i < n; ++i) {
      offsets_.push_back(out_meta_->getOffset(&st_, i));
    }
    Check();
  }
  ~PlainFetcher() {
    seq_meta_->release();
    out_meta_->release();
    in_meta_->release();
    seq_->release();
    select_->release();
    tra_->commit(&st_);
    att_->detach(&st_);
    st_.dispose();
  }

  // Fetches `rows` rows and touches every column; returns a checksum.
  std::int64_t Fetch(int rows) {
    const unsigned off = in_meta_->getOffset(&st_, 0);
    const unsigned null_off = in_meta_->getNullOffset(&st_, 0);
    *reinterpret_cast<std::int16_t*>(&in_[null_off]) = 0;
    *reinterpret_cast<std::int32_t*>(&in_[off]) = rows;
    Firebird::IResultSet* rs = select_->openCursor(&st_, tra_, in_meta_, in_.data(), out_meta_, 0);
    Check();
    std::int64_t sum = 0;
    while (rs->fetchNext(&st_, row_.data()) == Firebird::IStatus::RESULT_OK) {
      for (unsigned off : offsets_) sum += row_[off];
    }
    rs->close(&st_);
    Check();
    return sum;
  }

  std::int64_t NextValue() {
    seq_->execute(&st_, tra_, nullptr, nullptr, seq_meta_, seq_row_.data());
    Check();
    return *reinterpret_cast<std::int64_t*>(&seq_row_[seq_meta_->getOffset(&st_, 0)]);
  }

  // A draw committed at once, keeping the transaction, as "getid" commits
  // each draw so that no answered value is drawn again after a crash.
  std::int64_t NextValueCommitted() {
    const std::int64_t value = NextValue();
    tra_->commitRetaining(&st_);
    Check();
    return value;
  }

 private:
  void Check() {
    if (st_.getState() & Firebird::IStatus::STATE_ERRORS) {
      char buf[512];
      fb_.util()->formatStatus(buf, sizeof buf, &st_);
      std::fprintf(stderr, "%s\n", buf);
      std::abort();
    }
  }

  TFbClient& fb_;
  Firebird::CheckStatusWrapper st_;
  Firebird::IAttachment* att_ = nullptr;
  Firebird::ITransaction* tra_ = nullptr;
  Firebird::IStatement* select_ = nullptr;
  Firebird::IStatement* seq_ = nullptr;
  Firebird::IMessageMetadata* in_meta_ = nullptr;
  Firebird::IMessageMetadata* out_meta_ = nullptr;
  Firebird::IMessageMetadata* seq_meta_ = nullptr;
  std::vector<unsigned char> row_, in_, seq_row_;
  std::vector<unsigned> offsets_;
};

void BM_PlainFetch10k(benchmark::State& state) {
  PlainFetcher f(Embedded());
  f.Fetch(kRows);  // warm
  for (auto _ : state) benchmark::DoNotOptimize(f.Fetch(kRows));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainFetch10k)->Unit(benchmark::kMillisecond);

void BM_PlainNextValue(benchmark::State& state) {
  PlainFetcher f(Embedded());
  for (auto _ : state) benchmark::DoNotOptimize(f.NextValue());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainNextValue);

// The same with 8 attachments drawing at once, one per thread: what the
// embedded engine itself allows when "getid" calls run side by side.
void BM_PlainNextValue8(benchmark::State& state) {
  PlainFetcher f(Embedded());
  for (auto _ : state) benchmark::DoNotOptimize(f.NextValue());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainNextValue8)->Threads(8)->UseRealTime();

// Each draw committed, with 8 or 64 attachments at once: the yardstick of
// "getid" from as many clients, whose every draw is committed (forced
// writes on, the default).
void BM_PlainNextValueCommitted(benchmark::State& state) {
  PlainFetcher f(Embedded());
  for (auto _ : state) benchmark::DoNotOptimize(f.NextValueCommitted());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainNextValueCommitted)->Threads(8)->Threads(64)->UseRealTime();

// "getid"'s own path through the access layer: a statement kept prepared by
// the connection, run for its single row (ExecuteSingleton, cursor:0), or
// through a plain cursor for comparison (cursor:1), the value read as a
// variant. check:1 is getid's statement, which also reads the sequence's
// catalogue id to notice a sequence replaced by another program; check:0
// the bare draw, for what that costs.
void BM_LayerNextValue(benchmark::State& state) {
  TDbConnection c(Embedded().Params());
  const bool cursor = state.range(0) != 0;
  const bool check = state.range(1) != 0;
  for (auto _ : state) {
    TDbQuery q;
    q.SetUniDirectional(true);
    q.SetReusePrepared(true);
    q.SetConnection(&c);
    q.SetSQL(check ? u"SELECT GEN_ID(BENCH_SEQ, CAST(:PCOUNT AS INTEGER) * RDB$GENERATOR_INCREMENT),"
                     u" RDB$GENERATOR_ID, RDB$GENERATOR_INCREMENT FROM RDB$GENERATORS"
                     u" WHERE RDB$GENERATOR_NAME = 'BENCH_SEQ'"
                   : u"SELECT NEXT VALUE FOR BENCH_SEQ from RDB$DATABASE");
    if (check) q.ParamByName(u"PCOUNT").SetValue(Variant::Int64(1));
    if (cursor) {
      q.Open();
    } else {
      q.ExecuteSingleton();
    }
    benchmark::DoNotOptimize(q.Fields(0).AsVariant());
    q.Close();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LayerNextValue)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"cursor", "check"});

// The same rows through the access layer into a dataset value, as "select"
// does: a cached query, converted, closed.
void SelectToDataSet(TDbConnection& c, int rows, bool uni, TRpcDataSet& ds) {
  TDbQuery q;
  q.SetConnection(&c);
  q.SetUniDirectional(uni);
  q.SetSQL(u"select * from bench_rows where id <= :n");
  q.ParamByName(u"n").SetValue(Variant::Int32(rows));
  q.Open();
  CopyDataSetToRpc(q, ds, true, true);
  q.Close();
}

// The access layer's share: the same rows walked without a conversion.
void BM_LayerFetchOnly10k(benchmark::State& state) {
  TDbConnection c(Embedded().Params());
  TDbQuery q;
  q.SetConnection(&c);
  q.SetUniDirectional(state.range(0) != 0);
  q.SetSQL(u"select * from bench_rows where id <= :n");
  q.ParamByName(u"n").SetValue(Variant::Int32(kRows));
  for (auto _ : state) {
    q.Open();
    std::int64_t n = 0;
    for (; !q.Eof(); q.Next()) n += q.Fields(0).IsNull() ? 0 : 1;
    q.Close();
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_LayerFetchOnly10k)->Arg(0)->Arg(1)->ArgName("uni")->Unit(benchmark::kMillisecond);

void BM_LayerSelectToDataSet10k(benchmark::State& state) {
  TDbConnection c(Embedded().Params());
  {
    TRpcDataSet warm;
    SelectToDataSet(c, kRows, false, warm);
  }
  for (auto _ : state) {
    TRpcDataSet ds;
    SelectToDataSet(c, kRows, state.range(0) != 0, ds);
    benchmark::DoNotOptimize(ds.RowCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_LayerSelectToDataSet10k)->Arg(0)->Arg(1)->ArgName("uni")->Unit(benchmark::kMillisecond);

// Heap in use while the 100,000-row dataset and the query's fetched rows are
// both alive (the peak of a "select"), against the dataset's code size.
void BM_SelectMemory100k(benchmark::State& state) {
  TDbConnection c(Embedded().Params());
  double ratio = 0;
  for (auto _ : state) {
    ::malloc_trim(0);
    const std::size_t before = ::mallinfo2().uordblks;
    TRpcDataSet ds;
    TDbQuery q;
    q.SetConnection(&c);
    q.SetSQL(u"select * from bench_rows where id <= :n");
    q.ParamByName(u"n").SetValue(Variant::Int32(kBigRows));
    q.Open();
    CopyDataSetToRpc(q, ds, true, true);
    const std::size_t peak = ::mallinfo2().uordblks - before;
    q.Close();
    state.PauseTiming();
    const std::size_t code = ds.toCode().size();
    state.ResumeTiming();
    ratio = static_cast<double>(peak) / static_cast<double>(code);
    state.counters["heap_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["code_MB"] = static_cast<double>(code) / 1e6;
  }
  state.counters["mem_per_code"] = ratio;
}
BENCHMARK(BM_SelectMemory100k)->Iterations(2)->Unit(benchmark::kMillisecond);

// Server mode: one attachment per thread. With one thread it is the
// yardstick of a "select" on the server: the same rows fetched warm by a
// plain program over the same loopback.
void BM_PlainFetch10kServer(benchmark::State& state) {
  BenchDatabase* db = ServerOrSkip(state);
  if (db == nullptr) return;
  PlainFetcher f(*db);
  f.Fetch(kRows);
  for (auto _ : state) benchmark::DoNotOptimize(f.Fetch(kRows));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainFetch10kServer)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlainNextValueServer(benchmark::State& state) {
  BenchDatabase* db = ServerOrSkip(state);
  if (db == nullptr) return;
  PlainFetcher f(*db);
  for (auto _ : state) benchmark::DoNotOptimize(f.NextValue());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainNextValueServer)->Threads(8)->UseRealTime();

void BM_PlainNextValueCommittedServer(benchmark::State& state) {
  BenchDatabase* db = ServerOrSkip(state);
  if (db == nullptr) return;
  PlainFetcher f(*db);
  for (auto _ : state) benchmark::DoNotOptimize(f.NextValueCommitted());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainNextValueCommittedServer)->Threads(8)->Threads(64)->UseRealTime();

void BM_LayerSelectToDataSet10kServer(benchmark::State& state) {
  BenchDatabase* db = ServerOrSkip(state);
  if (db == nullptr) return;
  TDbConnection c(db->Params());
  for (auto _ : state) {
    TRpcDataSet ds;
    SelectToDataSet(c, kRows, false, ds);
    benchmark::DoNotOptimize(ds.RowCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_LayerSelectToDataSet10kServer)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorn::db
