/*
 * Pins down the text form of IDs and their nullable database counterpart. Generated IDs are
 * checked for alphabet, length and uniqueness, a table then separates being well formed from being
 * set, and the last test carries values through Scan and Value.
 */
#include "stor/id.h"

#include <gtest/gtest.h>

#include <set>

#include "stor/errors.h"

namespace stor {
namespace {

TEST(ID, NewIDsAreFifteenBase32CharactersAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    ID id = NewID();
    ASSERT_EQ(id.String().size(), 15u);
    // Tighter than Valid, which also lets 8 and 9 through.
    for (char c : id.String()) ASSERT_TRUE((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7')) << id.String();
    ASSERT_TRUE(id.Valid()) << id.String();
    seen.insert(id.String());
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(ID, ValidAndIsSet) {
  struct Case {
    const char* text;
    bool valid, set;
  } cases[] = {
      {"ABCDEFGHJKMNPQR", true, true},
      {"AAAAAAAAAAAAAAA", true, false},  // the unset value
      {"ZZZZZZZZZZ98765", true, true},   // 8 and 9 are accepted, never generated
      {"aaaaaaaaaaaaaaa", false, false},
      {"AAAAAAAAAAAAAA", false, false},  // 14 characters
      {"AAAAAAAAAAAAAAAA", false, false},
      {"AAAAAAA1AAAAAAA", false, false},
      {"AAAAAAA0AAAAAAA", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    ID id(c.text);
    auto st = id.Valid();
    EXPECT_EQ(st.has_value(), c.valid) << c.text;
    // IsSet is false for malformed text as well as for fifteen A's, so a false result alone
    // doesn't say that the ID is well formed.
    EXPECT_EQ(id.IsSet(), c.set) << c.text;
    if (!st) {
      EXPECT_TRUE(util::Is(st.error(), ErrInvalidID));
      EXPECT_EQ(st.error().text(), std::string(c.text) + ": invalid ID not 15 upper-case base32 characters");
    }
  }
}

TEST(NullID, ScanAndValue) {
  // One object goes through all the scans, so a scan of text must also replace the NULL state left
  // by the one before.
  NullID n;
  ASSERT_TRUE(n.Scan(Value(nullptr)));
  EXPECT_EQ(n.ID, ID::Unset);
  EXPECT_FALSE(n.Valid);
  EXPECT_EQ(n.Value(), Value(nullptr));

  ASSERT_TRUE(n.Scan(Value(std::string("ABCDEFGHJKMNPQR"))));
  EXPECT_TRUE(n.IsSet());
  EXPECT_EQ(n.Value(), Value(std::string("ABCDEFGHJKMNPQR")));

  // The unset value stored as text reads as valid but writes back as NULL.
  ASSERT_TRUE(n.Scan(Value(std::string("AAAAAAAAAAAAAAA"))));
  EXPECT_TRUE(n.Valid);
  EXPECT_FALSE(n.IsSet());
  EXPECT_EQ(n.Value(), Value(nullptr));

  auto bad = n.Scan(Value(std::string("nope")));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "scan: nope: invalid ID not 15 upper-case base32 characters");
  EXPECT_TRUE(util::Is(bad.error(), ErrInvalidID));

  // An integer is refused by its type and not turned into text; the message has to name that type.
  auto wrong_type = n.Scan(Value(std::int64_t{5}));
  ASSERT_FALSE(wrong_type);
  EXPECT_NE(wrong_type.error().text().find("integer"), std::string::npos);
}

}  // namespace
}  // namespace stor
