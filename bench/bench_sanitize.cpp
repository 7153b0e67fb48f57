// Time per input byte of the HTML sanitiser from 100 KB to 1 MB: for a post
// body of ordinary markup, for deep nesting, and for the inputs that make a
// browser's tree builder slow (misnested formatting elements with distinct
// attributes, nested table cells). The "time_per_byte" counter must stay flat
// as the size grows.
#include <benchmark/benchmark.h>

#include <string>

#include "sanitize/sanitize.h"

namespace {

// Builds about `bytes` of input by repeating unit.
std::string Fill(std::string_view unit, int64_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (static_cast<int64_t>(out.size()) < bytes) out += unit;
  return out;
}

// A stretch of a post body as the Markdown converter and the media figure
// write it.
constexpr std::string_view kOrdinary =
    "<h2 id=\"a-heading\">A heading</h2>\n"
    "<p>Some <em>text</em> with a <a href=\"https://example.org/a?b=1&amp;c=2\" title=\"A link\">"
    "link</a>, <strong>bold</strong> words &amp; an entity&nbsp;or two &#x2014; and "
    "<code>code</code>.</p>\n"
    "<ul>\n<li>one</li>\n<li>two <img src=\"/img/x.webp\" width=\"640\" height=\"480\" "
    "alt=\"A cat\" loading=\"lazy\"></li>\n</ul>\n"
    "<figure class=\"censored cw\" style=\"display:none;\">\n<video width=\"640\" height=\"360\" "
    "controls preload=\"metadata\" poster=\"/img/p.webp\">\n<source src=\"/av/v.mp4\" "
    "type=\"video/mp4\">\n</video>\n<figcaption>A <em>caption</em></figcaption>\n</figure>\n"
    "<blockquote>\n<p>A quote.</p>\n</blockquote>\n<!-- a comment -->\n";

void Run(benchmark::State& state, std::string_view unit, std::string_view prefix = {}) {
  const std::string in = std::string(prefix) + Fill(unit, state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(sanitize::Sanitize(in));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
  state.counters["time_per_byte"] = benchmark::Counter(
      static_cast<double>(in.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Ordinary(benchmark::State& state) { Run(state, kOrdinary); }
void BM_NestedDivs(benchmark::State& state) { Run(state, "<div>"); }
void BM_NestedTableCells(benchmark::State& state) { Run(state, "<table><td>"); }
void BM_MisnestedFormatting(benchmark::State& state) {
  // Rounds of a paragraph of bold elements that a browser would re-open.
  std::string round = "<p>";
  for (int i = 0; i < 100; ++i) round += "<b id=b" + std::to_string(i) + ">";
  round += "</p>";
  Run(state, round);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t kb : {100, 200, 500, 1024}) b->Arg(kb << 10);
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Ordinary)->Apply(Sizes);
BENCHMARK(BM_NestedDivs)->Apply(Sizes);
BENCHMARK(BM_NestedTableCells)->Apply(Sizes);
BENCHMARK(BM_MisnestedFormatting)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
