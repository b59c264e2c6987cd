// RunCheck on generated documents and on the inputs that defeat a naive
// check. Bytes per second count the document's UTF-8 bytes, as read from a
// file; decoding is outside the timed loop.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <map>
#include <string>

#include "DocumentGenerator.h"
#include "TextDecoding.h"
#include "U_Citemesh.h"

namespace {

using namespace citemesh;
using qor::DecodeDocument;

constexpr std::size_t MiB = 1024 * 1024;
constexpr std::uint64_t Seed = 20240611;

struct TInput {
  std::size_t Bytes;
  std::u16string Text;
};

// Inputs are made once per process and kept: generating 64 MB takes longer
// than checking it.
template <class Make>
const TInput& Cached(const std::string& name, Make make) {
  static std::map<std::string, TInput> cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    const std::string bytes = make();
    it = cache.emplace(name, TInput{bytes.size(), DecodeDocument(bytes)}).first;
  }
  return it->second;
}

const TKeyCollation& Collation() {
  // Pinned, so the figures do not depend on the machine's locale.
  static const TKeyCollation collation("en_US");
  return collation;
}

void Run(benchmark::State& state, const TInput& input) {
  std::size_t lines = 0;
  for (auto _ : state) {
    const TReport report = RunCheck(input.Text, Collation());
    lines = report.size();
    benchmark::DoNotOptimize(report.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.Bytes));
  state.counters["MB"] = static_cast<double>(input.Bytes) / MiB;
  state.counters["report_lines"] = static_cast<double>(lines);
}

void BM_Document(benchmark::State& state) {
  const std::size_t mb = static_cast<std::size_t>(state.range(0));
  Run(state, Cached("doc" + std::to_string(mb), [&] { return bench::GenerateDocument(mb * MiB, Seed); }));
}
BENCHMARK(BM_Document)->Arg(1)->Arg(8)->Arg(10)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each 8 MB; compare their times with BM_Document/8.
void BM_OpenBracketsLine(benchmark::State& state) {
  Run(state, Cached("open", [] { return bench::OpenBracketsLine(8 * MiB); }));
}
void BM_UnclosedKeysLine(benchmark::State& state) {
  Run(state, Cached("unclosed", [] { return bench::UnclosedKeysLine(8 * MiB); }));
}
void BM_MillionDistinctKeys(benchmark::State& state) {
  Run(state, Cached("distinct", [] { return bench::DistinctKeys(1000000, Seed); }));
}
void BM_SingleKey(benchmark::State& state) {
  Run(state, Cached("single", [] { return bench::SingleKey(8 * MiB); }));
}
BENCHMARK(BM_OpenBracketsLine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnclosedKeysLine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MillionDistinctKeys)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SingleKey)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
