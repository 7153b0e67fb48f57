// Hostile shapes of about 150 KB through every way into the Markdown parser.
// What is checked here is that each finishes (the test's time-out catches a
// parse that takes quadratic time) and that what comes out is still sound:
// block elements balanced and nested no deeper than the bound, and the text
// of every lazy line kept.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "mark/hostile_corpus.h"
#include "mark/mark.h"
#include "mark/simple/linear.h"
#include "mark/simple/simple.h"
#include "testutil/db.h"

namespace mark {
namespace {

size_t Count(std::string_view s, std::string_view what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// The deepest nesting of block quotes and list elements in html, or -1 when
// they are not balanced.
int BlockDepth(std::string_view html) {
  static constexpr std::string_view kTags[] = {"blockquote", "ul", "ol", "li"};
  std::vector<std::string_view> open;
  int deepest = 0;
  for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    const bool close = at + 1 < html.size() && html[at + 1] == '/';
    std::string_view rest = html.substr(at + (close ? 2 : 1));
    for (std::string_view tag : kTags) {
      if (!rest.starts_with(tag) || rest.size() == tag.size() ||
          (rest[tag.size()] != '>' && rest[tag.size()] != ' ')) {
        continue;
      }
      if (!close) {
        open.push_back(tag);
        deepest = std::max(deepest, static_cast<int>(open.size()));
      } else if (open.empty() || open.back() != tag) {
        return -1;
      } else {
        open.pop_back();
      }
    }
  }
  return open.empty() ? deepest : -1;
}

TEST(HostileMarkdown, LargeShapesThroughEveryParse) {
  testutil::ScratchDir dir;
  auto db = testutil::MigratedDB(dir);
  // A list item is two elements and takes at least two columns; a block
  // quote is one and takes one.
  const int maxDepth = simple::kMaxMarkerColumn;
  for (const auto& shape : testing::HostileShapes()) {
    const std::string in = shape.make(150'000);
    const size_t lazy = Count(in, "lazy");

    auto full = Default(*db, NoCensor::No).Convert(in);
    ASSERT_TRUE(full) << shape.name << ": " << full.error().text();
    const int depth = BlockDepth(*full);
    EXPECT_GE(depth, 0) << shape.name << ": unbalanced";
    EXPECT_LE(depth, maxDepth) << shape.name;
    EXPECT_EQ(Count(*full, "lazy"), lazy) << shape.name;

    auto dialect = simple::Simple(in);
    ASSERT_TRUE(dialect) << shape.name << ": " << dialect.error().text();
    EXPECT_GE(BlockDepth(*dialect), 0) << shape.name << ": unbalanced";
    EXPECT_EQ(Count(*dialect, "lazy"), lazy) << shape.name;

    auto teaser = simple::Teaser(in, 250);
    ASSERT_TRUE(teaser) << shape.name << ": " << teaser.error().text();
    EXPECT_LE(teaser->size(), 250u * 4 + 3) << shape.name;
  }
}

}  // namespace
}  // namespace mark
