// The code format against nlohmann::json on equivalent data, in both
// directions: a 10,000 x 10 dataset (what a large "select" returns) and a
// call with 1,000 parameters. Build with the `bench` preset and run
//   build/bench/bin/vorn_protocol_code_bench
// Our side should be at least twice as fast as the JSON side everywhere.
// On a busy machine compare instruction counts instead: VORN_BENCH_ITERATIONS=N
// fixes every benchmark's iteration count, so that two callgrind runs with
// different N give the instructions of one iteration by difference.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "protocol/text/rpc_errors.h"
#include "protocol/text/text_forms.h"
#include "protocol/value/rpc_info.h"

namespace vorn {
namespace {

// Times the project's code format against nlohmann::json, in both directions, on the same
// generated values: a 10,000-row, 10-column dataset and a call with 1,000 named parameters.
// MakeCell is the single source of every value. MakeDataSet and MakeCall feed its cells into the
// dataset and call types, while MakeJsonRows and MakeJsonCall pass the same cells through JsonOf
// into JSON. Each benchmark builds its input once, outside the timed loop, and times only the
// conversion. Setup is applied to every benchmark so that one environment setting can fix the
// iteration counts.
constexpr int kRows = 10000;
// ParamCell uses k both as the row and, through k % 10, as the column, so the 1,000 parameters
// repeat the ten column kinds a hundred times each.
constexpr int kParams = 1000;

// Fixed iterations from VORN_BENCH_ITERATIONS (no probing runs), else the
// library's own choice.
void Setup(benchmark::internal::Benchmark* b) {
  const char* fixed = std::getenv("VORN_BENCH_ITERATIONS");
  // A missing, zero, negative or unreadable value (atoll gives 0 for text it cannot parse) leaves
  // the iteration count to the library.
  if (fixed != nullptr && std::atoll(fixed) > 0) b->Iterations(std::atoll(fixed));
}

// One generated cell: the same data drives both sides.
struct Cell {
  // The kind defaults to kNull, so columns 7 and 9 stay null whenever their condition fails. Only
  // the member matching the kind is meaningful, and dates use f as a day number.
  enum Kind { kNull, kInt, kText, kFloat, kDate } kind = kNull;
  std::int32_t i = 0;
  std::u16string text;
  double f = 0;
};

const char16_t* const kNames[] = {
    u"Máy tính xách tay Dell Latitude", u"Bàn làm việc gỗ sồi", u"Xe ô tô Toyota Innova",
    u"Nhà kho số 3 – Đồng Nai", u"Điều hòa nhiệt độ Daikin", u"Ghế xoay văn phòng",
};

// Each result depends only on row and field. For example, row 4, field 4 gives 1250000.5 + 4 *
// 0.25 = 1250001.5. A field outside 0..9 matches no case and yields a null cell.
Cell MakeCell(int row, int field) {
  Cell c;
  switch (field) {
    case 0: c.kind = Cell::kInt; c.i = row + 1; break;
    case 1: c.kind = Cell::kText; c.text = u"TS-" + IntToText(100000 + row); break;
    case 2: c.kind = Cell::kText; c.text = kNames[row % 6] + (u" số " + IntToText(row)); break;
    case 3: c.kind = Cell::kInt; c.i = (row * 7) % 500; break;
    case 4: c.kind = Cell::kFloat; c.f = 1250000.5 + row * 0.25; break;
    case 5: c.kind = Cell::kFloat; c.f = (row % 97) / 7.0; break;
    // kRows is below 86400, so row % 86400 is just row and the fraction stays under 0.116 of a
    // day. Row 5000, for example, gives 45296 + 2000 + 5000 / 86400.0.
    case 6: c.kind = Cell::kDate; c.f = 45296 + row % 3000 + (row % 86400) / 86400.0; break;
    case 7:
      // Rows 0, 3, 6 and so on leave GHI_CHU null. Row 4 gets the year 2004.
      if (row % 3 != 0) {
        c.kind = Cell::kText;
        c.text = u"Ghi chú: đã kiểm kê năm " + IntToText(2000 + row % 25);
      }
      break;
    case 8: c.kind = Cell::kFloat; c.f = 0.1 * (row % 10); break;
    case 9:
      // Even rows get a whole-day date and odd rows stay null.
      if (row % 2 == 0) {
        c.kind = Cell::kDate;
        c.f = 44000 + row % 1000;
      }
      break;
  }
  return c;
}

const char16_t* const kFields[] = {u"ID",     u"MA_TS",    u"TEN",   u"SO_LUONG", u"DON_GIA",
                                   u"TY_GIA", u"NGAY_MUA", u"GHI_CHU", u"TY_LE",  u"NGAY_SUA"};

// Fields are defined before any row is added. Field 2 alone gets the size argument 200, and the
// last argument is true only for ID. Rows are reserved up front, so the build's growth does not
// depend on how rows are added one by one.
std::unique_ptr<TRpcDataSet> MakeDataSet() {
  auto ds = std::make_unique<TRpcDataSet>();
  const TRpcFieldTypes types[] = {ft_Integer, ft_WideString, ft_WideString, ft_Integer, ft_Float,
                                  ft_Float,   ft_DateTime,   ft_WideString, ft_Float,   ft_DateTime};
  for (int f = 0; f < 10; ++f) ds->SetField(kFields[f], types[f], f == 2 ? 200 : 0, f == 0);
  ds->ReserveRows(kRows);
  for (int r = 0; r < kRows; ++r) {
    ds->Append();
    for (int f = 0; f < 10; ++f) {
      const Cell c = MakeCell(r, f);
      switch (c.kind) {
        // A null cell sets nothing, so that field of the row is left unset.
        case Cell::kNull: break;
        case Cell::kInt: ds->SetAsInteger(kFields[f], c.i); break;
        case Cell::kText: ds->SetAsText(kFields[f], c.text); break;
        case Cell::kFloat: ds->SetAsFloat(kFields[f], c.f); break;
        case Cell::kDate: ds->SetAsDateTime(kFields[f], c.f); break;
      }
    }
  }
  // Positions the dataset with First() once every row has been appended.
  ds->First();
  return ds;
}

// Text is stored as UTF-8 because nlohmann::json keeps std::string. Dates become text at build
// time, so the JSON parse benchmark reads them back as plain strings and never converts them into
// dates.
nlohmann::json JsonOf(const Cell& c) {
  switch (c.kind) {
    case Cell::kNull: return nullptr;
    case Cell::kInt: return c.i;
    case Cell::kText: return Utf8FromUtf16(c.text);
    case Cell::kFloat: return c.f;
    case Cell::kDate: return Utf8FromUtf16(DateTimeToText(c.f));  // JSON has no date type
  }
  return nullptr;
}

// Rows are positional arrays with no field names, whereas the dataset also carries its field
// definitions.
nlohmann::json MakeJsonRows() {
  nlohmann::json rows = nlohmann::json::array();
  for (int r = 0; r < kRows; ++r) {
    nlohmann::json row = nlohmann::json::array();
    for (int f = 0; f < 10; ++f) row.push_back(JsonOf(MakeCell(r, f)));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Parameter k of the call cycles through the dataset's cell kinds.
Cell ParamCell(int k) { return MakeCell(k, k % 10); }
std::u16string ParamName(int k) { return u"param_" + IntToText(k); }

std::unique_ptr<TRpcFunctionInfo> MakeCall() {
  auto call = std::make_unique<TRpcFunctionInfo>(u"ExecProc");
  for (int k = 0; k < kParams; ++k) {
    const Cell c = ParamCell(k);
    const std::u16string name = ParamName(k);
    switch (c.kind) {
      // A null cell still adds its parameter, marked null. For example, k = 39 gives MakeCell(39,
      // 9), an odd row, so param_39 is null.
      case Cell::kNull: call->SetIsNull(name, true); break;
      case Cell::kInt: call->SetAsInteger(name, c.i); break;
      case Cell::kText: call->SetAsText(name, c.text); break;
      case Cell::kFloat: call->SetAsFloat(name, c.f); break;
      case Cell::kDate: call->SetAsDateTime(name, c.f); break;
    }
  }
  return call;
}

nlohmann::json MakeJsonCall() {
  nlohmann::json params = nlohmann::json::object();
  // Null cells become JSON null, so both sides carry all 1,000 names.
  for (int k = 0; k < kParams; ++k) params[Utf8FromUtf16(ParamName(k))] = JsonOf(ParamCell(k));
  return params;
}

void BM_DataSetToCode(benchmark::State& state) {
  const auto ds = MakeDataSet();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string code = ds->toCode();
    // The size from the last iteration is the one kept; the input never changes, so every
    // iteration gives the same size.
    bytes = code.size();
    benchmark::DoNotOptimize(code.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DataSetToCode)->Unit(benchmark::kMillisecond)->Apply(Setup);

void BM_DataSetFromCode(benchmark::State& state) {
  const std::string code = MakeDataSet()->toCode();
  for (auto _ : state) {
    // ds goes out of scope at the end of each iteration, so destroying the parsed dataset is also
    // timed.
    auto ds = TRpcDataSet::FromCode(code);
    benchmark::DoNotOptimize(ds.get());
  }
  // The readers count the input code's bytes and the writers count their output bytes, so both
  // directions are measured on the same byte count.
  state.SetBytesProcessed(static_cast<std::int64_t>(code.size() * state.iterations()));
}
BENCHMARK(BM_DataSetFromCode)->Unit(benchmark::kMillisecond)->Apply(Setup);

void BM_JsonDataSetDump(benchmark::State& state) {
  const nlohmann::json rows = MakeJsonRows();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // dump() with no indent writes compact JSON, with no whitespace between values.
    std::string text = rows.dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_JsonDataSetDump)->Unit(benchmark::kMillisecond)->Apply(Setup);

void BM_JsonDataSetParse(benchmark::State& state) {
  const std::string text = MakeJsonRows().dump();
  for (auto _ : state) {
    nlohmann::json rows = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(&rows);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_JsonDataSetParse)->Unit(benchmark::kMillisecond)->Apply(Setup);

void BM_CallToCode(benchmark::State& state) {
  const auto call = MakeCall();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string code = call->toCode();
    bytes = code.size();
    benchmark::DoNotOptimize(code.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CallToCode)->Unit(benchmark::kMicrosecond)->Apply(Setup);

// As the server module reads a request body: value after value through a holder.
void BM_CallFromCode(benchmark::State& state) {
  const std::string code = MakeCall()->toCode();
  for (auto _ : state) {
    // position starts again at 0 on each iteration, so every pass reads the whole code from its
    // start.
    std::int64_t position = 0;
    auto value = TRpcValue::FromCode(code, position);
    benchmark::DoNotOptimize(value.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(code.size() * state.iterations()));
}
BENCHMARK(BM_CallFromCode)->Unit(benchmark::kMicrosecond)->Apply(Setup);

void BM_JsonCallDump(benchmark::State& state) {
  const nlohmann::json params = MakeJsonCall();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = params.dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_JsonCallDump)->Unit(benchmark::kMicrosecond)->Apply(Setup);

void BM_JsonCallParse(benchmark::State& state) {
  const std::string text = MakeJsonCall().dump();
  for (auto _ : state) {
    nlohmann::json params = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(&params);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_JsonCallParse)->Unit(benchmark::kMicrosecond)->Apply(Setup);

}  // namespace
}  // namespace vorn
