// The simple dialect on inputs from 10 KB to 1 MB: ordinary captions, and
// the shapes that would make a rewrite per block, a backtracking pattern or
// the parser's list handling grow faster than the input. The "per_byte"
// counter (seconds per input byte) stays flat across the sizes when the
// conversion is linear.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "mark/simple/simple.h"

namespace {

// Whole copies of unit up to about size bytes.
std::string Fill(std::string_view unit, size_t size) {
  std::string out;
  while (out.size() + unit.size() <= size) out += unit;
  return out;
}

void Run(benchmark::State& state, const std::string& in) {
  for (auto _ : state) {
    auto out = mark::simple::Simple(in);
    if (!out) {
      state.SkipWithError(out.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(out->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["per_byte"] = benchmark::Counter(static_cast<double>(in.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_Prose(benchmark::State& state) {
  Run(state, Fill("Photo by *Ann* for [the gallery](/g/) -- see https://ann.example/works.\n"
                  "- one\n- two\n\n",
                  static_cast<size_t>(state.range(0))));
}

void BM_QuotedLines(benchmark::State& state) {
  Run(state, Fill("> a quoted line\n", static_cast<size_t>(state.range(0))));
}

void BM_NestedListMarkers(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  Run(state, Fill("- ", size / 2) + "x\n" + Fill("y\n", size / 2));
}

void BM_LongAddress(benchmark::State& state) {
  Run(state, "https://x.org/" + std::string(static_cast<size_t>(state.range(0)), 'a'));
}

void BM_Headings(benchmark::State& state) {
  Run(state, Fill("# h\n~~~\n<div>\n", static_cast<size_t>(state.range(0))));
}

// 10 KB, 100 KB and 1 MB.
void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t size : {10'000, 100'000, 1'000'000}) b->Arg(size);
  b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_Prose)->Apply(Sizes);
BENCHMARK(BM_QuotedLines)->Apply(Sizes);
BENCHMARK(BM_NestedListMarkers)->Apply(Sizes);
BENCHMARK(BM_LongAddress)->Apply(Sizes);
BENCHMARK(BM_Headings)->Apply(Sizes);

BENCHMARK_MAIN();
