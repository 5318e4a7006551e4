// Deflate of a large reply: zlib's single call against the server's
// deflate (libdeflate, in pieces on the helper threads), on the code of a
// 10,000 x 10 dataset (what a large "select" returns, about 1.7 MB), both at
// the level replies are sent with. Build with the `bench` preset and run
//   build/bench/bin/vorn_compression_bench
// Wall-clock time is what a client waits for, so both report real time; the
// CPU column is the whole process's, helpers included, which shows the cost
// of cutting even on a machine too busy for the wall-clock gain to show.
// The counters give the input and output sizes and the output's share of
// the input; "size_vs_single" is the server's stream's size over zlib's
// single call's (below 1: libdeflate is tighter than zlib even after the
// cuts).

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "protocol/deflate/deflate_block_scan.h"
#include "protocol/deflate/deflate_piece.h"
#include "protocol/deflate/helper_threads.h"
#include "protocol/deflate/rpc_compression.h"
#include "protocol/text/text_forms.h"
#include "protocol/value/rpc_info.h"

namespace vorn {
namespace {

constexpr int kRows = 10000;

void Setup(benchmark::internal::Benchmark* b) {
  const char* fixed = std::getenv("VORN_BENCH_ITERATIONS");
  if (fixed != nullptr && std::atoll(fixed) > 0) b->Iterations(std::atoll(fixed));
  b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}

const char16_t* const kNames[] = {
    u"Máy tính xách tay Dell Latitude", u"Bàn làm việc gỗ sồi", u"Xe ô tô Toyota Innova",
    u"Nhà kho số 3 – Đồng Nai", u"Điều hòa nhiệt độ Daikin", u"Ghế xoay văn phòng",
};

const char16_t* const kFields[] = {u"ID",     u"MA_TS",    u"TEN",   u"SO_LUONG", u"DON_GIA",
                                   u"TY_GIA", u"NGAY_MUA", u"GHI_CHU", u"TY_LE",  u"NGAY_SUA"};

// The rows of the code format benchmark: asset numbers, Vietnamese names,
// prices, dates and some nulls.
std::string DataSetCode() {
  TRpcDataSet ds;
  const TRpcFieldTypes types[] = {ft_Integer, ft_WideString, ft_WideString, ft_Integer, ft_Float,
                                  ft_Float,   ft_DateTime,   ft_WideString, ft_Float,   ft_DateTime};
  for (int f = 0; f < 10; ++f) ds.SetField(kFields[f], types[f], f == 2 ? 200 : 0, f == 0);
  for (int r = 0; r < kRows; ++r) {
    ds.Append();
    ds.SetAsInteger(kFields[0], r + 1);
    ds.SetAsText(kFields[1], u"TS-" + IntToText(100000 + r));
    ds.SetAsText(kFields[2], kNames[r % 6] + (u" số " + IntToText(r)));
    ds.SetAsInteger(kFields[3], (r * 7) % 500);
    ds.SetAsFloat(kFields[4], 1250000.5 + r * 0.25);
    ds.SetAsFloat(kFields[5], (r % 97) / 7.0);
    ds.SetAsDateTime(kFields[6], 45296 + r % 3000 + (r % 86400) / 86400.0);
    if (r % 3 != 0) ds.SetAsText(kFields[7], u"Ghi chú: đã kiểm kê năm " + IntToText(2000 + r % 25));
    ds.SetAsFloat(kFields[8], 0.1 * (r % 10));
    if (r % 2 == 0) ds.SetAsDateTime(kFields[9], 44000 + r % 1000);
  }
  return ds.toCode();
}

const std::string& Code() {
  static const std::string code = DataSetCode();
  return code;
}

const int kLevel = ZlibLevel(TRpcCompressLevel::cDefault);

std::string SingleCall(const std::string& data) {
  uLongf len = compressBound(data.size());
  std::string out(len, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &len,
                reinterpret_cast<const Bytef*>(data.data()), data.size(), kLevel) != Z_OK) {
    std::abort();
  }
  out.resize(len);
  return out;
}

void Report(benchmark::State& state, std::size_t in, std::size_t out) {
  state.SetBytesProcessed(static_cast<std::int64_t>(in * state.iterations()));
  state.counters["in_bytes"] = static_cast<double>(in);
  state.counters["out_bytes"] = static_cast<double>(out);
  state.counters["out_share"] = static_cast<double>(out) / static_cast<double>(in);
}

void BM_DeflateSingleCall(benchmark::State& state) {
  const std::string& code = Code();
  std::size_t out = 0;
  for (auto _ : state) {
    std::string z = SingleCall(code);
    out = z.size();
    benchmark::DoNotOptimize(z.data());
  }
  Report(state, code.size(), out);
}
BENCHMARK(BM_DeflateSingleCall)->Apply(Setup);

void BM_DeflateParallel(benchmark::State& state) {
  const std::string& code = Code();
  std::size_t out = 0;
  for (auto _ : state) {
    std::string z = ZlibCompress(code, kLevel);
    out = z.size();
    benchmark::DoNotOptimize(z.data());
  }
  Report(state, code.size(), out);
  state.counters["size_vs_single"] =
      static_cast<double>(out) / static_cast<double>(SingleCall(code).size());
  state.counters["threads"] = static_cast<double>(HelperThreads::Count() + 1);
}
BENCHMARK(BM_DeflateParallel)->Apply(Setup);

// One thread deflating the code in 64 KiB pieces at each libdeflate level:
// what a helper pays per reply at the level it picks.
void BM_DeflatePiecesAtLevel(benchmark::State& state) {
  const std::string& code = Code();
  const int level = static_cast<int>(state.range(0));
  constexpr std::size_t kPiece = 64 * 1024;
  std::size_t out_size = 0;
  for (auto _ : state) {
    std::string out;
    AppendZlibHeader(level, out);
    for (std::size_t at = 0; at < code.size(); at += kPiece) {
      const std::string_view piece = std::string_view(code).substr(at, kPiece);
      AppendDeflatePiece(piece, level, at + kPiece >= code.size(), out);
    }
    out_size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, code.size(), out_size);
}
BENCHMARK(BM_DeflatePiecesAtLevel)->DenseRange(1, 6)->Apply(Setup);

// Finding the last block of each 64 KiB piece's raw deflate, which a piece
// that the stream goes on after must do: its share of the pieces' time.
void BM_ScanDeflatePieces(benchmark::State& state) {
  const std::string& code = Code();
  constexpr std::size_t kPiece = 64 * 1024;
  std::vector<std::string> raw;
  std::size_t blocks_bytes = 0;
  for (std::size_t at = 0; at < code.size(); at += kPiece) {
    std::string out;
    AppendDeflatePiece(std::string_view(code).substr(at, kPiece), static_cast<int>(state.range(0)), true, out);
    blocks_bytes += out.size();
    raw.push_back(std::move(out));
  }
  for (auto _ : state) {
    for (const std::string& r : raw) benchmark::DoNotOptimize(ScanDeflateBlocks(r));
  }
  Report(state, code.size(), blocks_bytes);
}
BENCHMARK(BM_ScanDeflatePieces)->Arg(1)->Arg(5)->Apply(Setup);

}  // namespace
}  // namespace vorn
