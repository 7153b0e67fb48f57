/*
 * Makes Markdown inputs that strain a parser, as a table of names and functions from a byte count
 * to a text. The functions work out their repeats from that count, so the result stays near the
 * size asked for and grows with it. The lambdas capture nothing, which lets them be stored as the
 * plain function pointers that HostileShape holds.
 */
#include "mark/hostile_corpus.h"

#include <string_view>

#include "testutil/text.h"

namespace mark::testing {

namespace {

using testutil::Repeat;

// One line opening containers with markers for half the bytes, then lazy
// continuation lines for the other half.
std::string MarkersThenLazyLines(std::string_view marker, size_t bytes) {
  // The "x" opens a paragraph inside the innermost container; without one the lines after it
  // couldn't continue lazily. With "- " and 150000 bytes this gives 37500 markers and 15000 lazy
  // lines.
  return Repeat(marker, bytes / 2 / marker.size()) + "x\n" + Repeat("lazy\n", bytes / 2 / 5);
}

}  // namespace

std::vector<HostileShape> HostileShapes() {
  return {
      {"list markers, lazy lines", [](size_t n) { return MarkersThenLazyLines("- ", n); }},
      {"quote markers, lazy lines", [](size_t n) { return MarkersThenLazyLines("> ", n); }},
      {"mixed markers, lazy lines", [](size_t n) { return MarkersThenLazyLines("> - 1. ", n); }},
      {"list markers, blank lines", [](size_t n) { return Repeat("- ", n / 4) + "x" + Repeat("\n", n / 2) + "lazy"; }},
      {"list markers, spaces",  // lines of one blank continue the items as blank lines do
       [](size_t n) { return Repeat("- ", n / 4) + "x\n" + Repeat(" \n", n / 4) + "lazy"; }},
      {"lists nested by indentation, lazy lines",
       [](size_t n) {
         std::string out;
         // The line at a given depth has 2 * depth + 4 bytes, so the size grows with the square of
         // the depth: for n = 150000 the half is reached after 273 items.
         for (size_t depth = 0; out.size() < n / 2; ++depth) out += std::string(2 * depth, ' ') + "- x\n";
         return out + Repeat("lazy\n", n / 2 / 5);
       }},
      {"image openers, then links", [](size_t n) { return Repeat("![", n / 4) + Repeat("[a](b)", n / 12); }},
      {"image openers closed in code spans, links", [](size_t n) { return Repeat("![`]`[a](b)", n / 11); }},
      {"unclosed processing instructions", [](size_t n) { return Repeat("lazy <?\n", n / 8); }},
      {"unclosed declarations", [](size_t n) { return Repeat("lazy <!A \n", n / 10); }},
      {"unclosed CDATA sections", [](size_t n) { return Repeat("lazy <![CDATA[\n", n / 15); }},
      {"nested emphasis", [](size_t n) { return Repeat("*a **b ", n / 14) + "lazy" + Repeat(" c** d*", n / 14); }},
      {"link openers", [](size_t n) { return Repeat("[", n); }},
      {"link openers and closers", [](size_t n) { return Repeat("[", n / 2) + "lazy" + Repeat("]", n / 2); }},
      {"unclosed link destinations", [](size_t n) { return Repeat("[a](<b", n / 6); }},
      {"backtick runs of every length",
       [](size_t n) {
         std::string out;
         // No two runs have the same length, so none can close another as a code span. A run and
         // its blank are added only if the text then still has at most n bytes.
         for (size_t len = 1; out.size() + len < n; ++len) out += std::string(len, '`') + " ";
         return out;
       }},
      {"emphasis openers and closers", [](size_t n) { return Repeat("a_ *b ", n / 6); }},
  };
}

}  // namespace mark::testing
