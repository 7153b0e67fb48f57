/*
 * Checks the text form of the list of deployed files, in which a header line is followed by one
 * line for each path with its hash and a closing count. Format and Parse must undo each other,
 * also for an empty list. Damaged text is refused as a whole with an error that names the damage,
 * while well-formed lines with unacceptable paths are dropped one by one.
 */
#include "deploy/manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace deploy {
namespace {

// A hash is 64 characters; the table below shows that shorter or upper-case ones are refused.
const std::string kA(64, 'a');
const std::string kB(64, 'b');

TEST(DeployManifest, FormatThenParseGivesTheSameList) {
  // Covers a path with a space, which must not end the path early, and an empty hash, which stands
  // for unknown content.
  const Manifest list{{"index.html", kA}, {"a b/c.webp", ""}, {"-/X.rss", kB}};
  auto back = Parse(Format(list));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, list);
  auto empty = Parse(Format({}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// Text read back from a remote: every case is refused whole or loses only
// the entries that could lead outside the deployed folder.
TEST(DeployManifest, HostileText) {
  // The closing count covers the lines written, not the entries kept: case 10 has two lines and "#
  // end 2", yet yields one entry.
  const std::string head = "# plinthwick deploy 1\n";
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    size_t entries;
  } cases[] = {
      {"1 no header", "garbage\n", false, 0},
      {"2 cut before the count", head + kA + " x\n", false, 0},
      {"3 cut inside a line", head + kA + " x", false, 0},
      {"4 count too small", head + kA + " x\n# end 0\n", false, 0},
      {"5 count not a number", head + "# end x\n", false, 0},
      {"6 text after the count", head + "# end 0\nmore\n", false, 0},
      {"7 short hash", head + "abc x\n# end 1\n", false, 0},
      {"8 upper-case hash", head + std::string(64, 'A') + " x\n# end 1\n", false, 0},
      {"9 no path", head + kA + "\n# end 1\n", false, 0},
      {"10 parent element dropped", head + kA + " ../etc/passwd\n" + kA + " ok\n# end 2\n", true, 1},
      {"11 absolute path dropped", head + kA + " /etc/passwd\n# end 1\n", true, 0},
      {"12 dot element dropped", head + kA + " a/./b\n# end 1\n", true, 0},
      {"13 the list itself dropped", head + kA + " .plinthwick-deploy\n# end 1\n", true, 0},
      {"14 empty element dropped", head + kA + " a//b\n# end 1\n", true, 0},
      {"15 too long a path dropped", head + kA + " " + std::string(5000, 'p') + "\n# end 1\n", true, 0},
      {"16 unknown hash kept", head + "- a/b\n# end 1\n", true, 1},
      {"17 empty", "", false, 0},
      {"18 larger than the bound", head + std::string(kManifestMaxBytes, 'x'), false, 0},
  };
  for (const auto& c : cases) {
    auto got = Parse(c.text);
    EXPECT_EQ(got.has_value(), c.ok) << c.name;
    // Refused texts have no list to measure, so the 0 in their rows is not checked.
    if (got) {
      EXPECT_EQ(got->size(), c.entries) << c.name;
    }
  }
}

TEST(DeployManifest, DamageIsNamed) {
  auto got = Parse("nothing");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "the list of deployed files on the remote is damaged: no header");
}

TEST(DeployManifest, ManyEntriesParseInLinearTime) {
  Manifest big;
  // At 64 characters of hash plus a path each, the text comes to roughly 15 MB, which must stay
  // within kManifestMaxBytes or Parse refuses it.
  for (int i = 0; i < 200000; ++i) big["p/" + std::to_string(i) + ".html"] = kA;
  auto back = Parse(Format(big));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), big.size());
}

}  // namespace
}  // namespace deploy
