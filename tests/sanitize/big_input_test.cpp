// Big and deep inputs: each completes with well-formed output, nested at
// most 512 deep and at most a few times the size of the input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sanitize/output_check.h"
#include "sanitize/sanitize.h"
#include "testutil/text.h"

namespace sanitize {
namespace {

using testutil::Repeat;

// n start tags of the same element with distinct attribute values.
std::string Distinct(std::string_view before, std::string_view after, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += before;
    out += std::to_string(i);
    out += after;
  }
  return out;
}

constexpr int kMB = 1 << 20;

TEST(Sanitize, BigInputs) {
  struct Case {
    std::string name;
    std::string in;
    int depth;                   // the depth the output must have
    size_t minOut = 0;           // the output is at least this long
  };
  const std::vector<Case> cases = {
      {"1 MB attribute value",
       "<table><tr><td headers=\"" + Repeat("a ", kMB / 2) + "\">x</td></tr></table>", 3, kMB},
      {"1 MB title", "<p title=\"" + Repeat("word ", kMB / 5) + "\">x</p>", 1, kMB},
      {"1 MB URL", "<a href=\"https://example.org/" + Repeat("a", kMB) + "\">x</a>", 1, kMB},
      {"1 MB unquoted class", "<p class=" + Repeat("c", kMB) + ">x</p>", 1, kMB},
      {"1 MB value cut off", "<p class=\"" + Repeat("c", kMB), 0},
      {"1 MB text", Repeat("a < b & c > d ", kMB / 14), 0, kMB},
      {"1 MB comment never closed", "<!--" + Repeat("-", kMB), 0},
      {"1 MB script never closed", "<script>" + Repeat("<!--<script>", kMB / 12), 0},
      {"200,000 nested divs", Repeat("<div>", 200000), 512},
      {"200,000 nested spans in a div",
       "<div>" + Repeat("<span>", 200000) + "x" + Repeat("</span>", 200000) + "</div>", 512},
      // Unwritten elements count toward the cap too, as in a browser.
      {"200,000 nested unknown elements", Repeat("<x-a>", 200000) + "<p>x</p>", 0, 1},
      {"66,000 nested table cells", Repeat("<table><td>", 66000), 512},
      {"100,000 distinct formatting elements, re-opened by a browser",
       Repeat("<p>" + Distinct("<b id=b", ">", 1000) + "</p>", 100) + "text", 512},
      {"100,000 formatting elements with their end tags misnested",
       Repeat("<b><i><u>x</b>", 100000), 3},
      {"200,000 list items", "<ul>" + Repeat("<li>x", 200000), 2},
      {"200,000 stray end tags below deep nesting", Repeat("<div>", 600) + Repeat("</span>", 200000), 512},
      {"200,000 end tags crossing a table",
       "<div><table><tr><td>" + Repeat("</div>", 200000) + "</td></tr></table></div>", 4},
      {"200,000 nested svg groups", "<svg>" + Repeat("<g>", 200000) + "</svg><p>x</p>", 1},
      {"200,000 breakouts from svg", Repeat("<svg><b>", 200000), 512},
      {"100,000 attributes on one tag", "<p" + Distinct(" a", "=x", 100000) + ">x</p>", 1},
      {"100,000 repeated attributes", "<p" + Repeat(" id=x", 100000) + ">x</p>", 1},
      {"200,000 character references", Repeat("&amp;&#x26;&CounterClockwiseContourIntegral", 20000), 0},
      {"200,000 cells in one row", "<table><tr>" + Repeat("<td>x", 200000) + "</table>", 3},
  };
  for (const auto& c : cases) {
    const std::string out = Sanitize(c.in);
    const testing::Shape shape = testing::ReadShape(out);
    EXPECT_EQ(shape.error, "") << c.name;
    EXPECT_EQ(shape.depth, c.depth) << c.name;
    EXPECT_GE(out.size(), c.minOut) << c.name;
    // Every output byte comes from input within a constant factor: at most
    // an escaped character or an end tag per byte of its start tag.
    EXPECT_LE(out.size(), 6 * c.in.size()) << c.name;
  }
}

}  // namespace
}  // namespace sanitize
