// The byte-level text forms on their own, per call: the code writer and
// reader spend a share of every dataset on them. Run
//   build/bench/bin/vorn_protocol_text_bench

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "protocol/text/text_forms.h"

namespace vorn {
namespace {

// Times, one value type per benchmark, the text conversions that the code writer and reader use,
// on fixed batches: 1,024 floats, 1,024 date-times, 1,024 integers, and 64 copies of one
// Vietnamese string. Each reader benchmark makes its inputs outside the timed loop with the
// matching writer, or with std::to_string for integers, so it parses exactly the forms that writer
// emits. Floats cycles through three shapes by i % 3: for example i = 0 gives 0, i = 1 gives
// 1250001.5 and i = 2 gives 2 / 7.0.
std::vector<double> Floats() {
  std::vector<double> v;
  for (int i = 0; i < 1024; ++i) v.push_back(i % 3 == 0 ? i * 0.1 : i % 3 == 1 ? 1250000.5 + i : i / 7.0);
  return v;
}

void BM_AppendFloatText(benchmark::State& state) {
  const std::vector<double> values = Floats();
  std::string out;
  for (auto _ : state) {
    // clear() empties the buffer but normally keeps its capacity, so later iterations mostly avoid
    // reallocating.
    out.clear();
    for (double v : values) AppendFloatText(out, v);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_AppendFloatText);

void BM_BytesToFloat(benchmark::State& state) {
  std::vector<std::string> texts;
  for (double v : Floats()) {
    std::string s;
    AppendFloatText(s, v);
    texts.push_back(s);
  }
  for (auto _ : state) {
    double sum = 0;
    for (const std::string& t : texts) sum += BytesToFloat(t);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(BM_BytesToFloat);

void BM_AppendDateTimeText(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    // The day part grows with i and the fraction stays below 1. For example, i = 512 gives 45296 +
    // 512 + 0.5 = 45808.5.
    for (int i = 0; i < 1024; ++i) AppendDateTimeText(out, 45296 + i + i / 1024.0);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_AppendDateTimeText);

void BM_BytesToDateTime(benchmark::State& state) {
  std::vector<std::string> texts;
  for (int i = 0; i < 1024; ++i) {
    std::string s;
    AppendDateTimeText(s, 45296 + i + i / 1024.0);
    texts.push_back(s);
  }
  for (auto _ : state) {
    double sum = 0;
    for (const std::string& t : texts) sum += BytesToDateTime(t);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_BytesToDateTime);

void BM_BytesToInt32(benchmark::State& state) {
  std::vector<std::string> texts;
  // The values run from -500000 (i = 0) up to 1023 * 7919 - 500000 = 7601137. Their sum, about
  // 3.6e9, would overflow 32 bits, hence the int64 sum.
  for (int i = 0; i < 1024; ++i) texts.push_back(std::to_string(i * 7919 - 500000));
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const std::string& t : texts) sum += BytesToInt32(t);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_BytesToInt32);

const std::u16string kVietnamese = u"Máy tính xách tay – Đồng Nai, đã kiểm kê năm 2024";

void BM_AppendUtf8(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (int i = 0; i < 64; ++i) AppendUtf8(out, kVietnamese);
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput counts the UTF-8 output bytes, as BM_Utf8ToText counts its UTF-8 input, so the two
  // rates can be compared.
  state.SetBytesProcessed(state.iterations() * 64 * static_cast<std::int64_t>(Utf8Length(kVietnamese)));
}
BENCHMARK(BM_AppendUtf8);

void BM_Utf8ToText(benchmark::State& state) {
  const std::string bytes = TextToUtf8(kVietnamese);
  std::u16string out;
  for (auto _ : state) {
    out.clear();
    for (int i = 0; i < 64; ++i) AppendUtf8ToText(out, bytes);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * 64 * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_Utf8ToText);

}  // namespace
}  // namespace vorn
