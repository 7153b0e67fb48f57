/*
 * Checks listing, globbing and opening in an EmbedFS, first on a small hand-made set and then on
 * the built-in migrations, which are compared with the source tree.
 */
#include "util/embed.h"

#include <gtest/gtest.h>

#include "embedded/migrations.h"
#include "testutil/testutil.h"

namespace util {
namespace {

TEST(EmbedFS, GlobListsRootNamesInByteOrder) {
  // The names go in unsorted. A.txt comes out before a.sql because upper-case letters have smaller
  // byte values, and *.sql passes over sub/c.sql because it lies below a folder.
  EmbedFS fs({{"b.sql", "B"}, {"a.sql", "A"}, {"sub/c.sql", "C"}, {"A.txt", "x"}});
  EXPECT_EQ(fs.Glob("*.sql"), (std::vector<std::string>{"a.sql", "b.sql"}));
  EXPECT_EQ(fs.Names(), (std::vector<std::string>{"A.txt", "a.sql", "b.sql", "sub/c.sql"}));
  EXPECT_EQ(fs.Open("sub/c.sql").value(), "C");
  auto missing = fs.Open("nope.sql");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "open nope.sql: file does not exist");
}

TEST(EmbedFS, MigrationsAreBuiltInByteForByte) {
  const EmbedFS& fs = embedded::migrations();
  auto names = fs.Glob("[0-9][0-9][0-9][0-9].[01][0-9].[0-9][0-9]-*.sql");
  // A new migration changes this count, and the last name too if it sorts last.
  ASSERT_EQ(names.size(), 11u);
  EXPECT_EQ(names.front(), "2026.05.00-init.sql");
  EXPECT_EQ(names.back(), "2026.10.04-items.sql");
  // The embedded bytes are the file's bytes, with nothing added or lost.
  for (const auto& name : names) {
    std::string on_disk =
        testutil::ReadFile(std::string(PLINTHWICK_SOURCE_DIR) + "/src/stor/migrate/sql/" + name);
    // Two empty strings would compare equal and prove nothing.
    ASSERT_FALSE(on_disk.empty()) << name;
    EXPECT_EQ(fs.Open(name).value(), on_disk) << name;
  }
}

}  // namespace
}  // namespace util
