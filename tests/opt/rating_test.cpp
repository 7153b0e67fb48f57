/*
 * Checks that a rating is read from a name or a number and falls on the general or the adult side.
 */
#include "opt/rating/rating.h"

#include <gtest/gtest.h>

namespace opt::rating {
namespace {

// Parsed numbers snap to a named rating: 63 becomes 0 and 100 becomes 64.
TEST(Rating, FromStr) {
  struct Case {
    const char* in;
    bool ok;
    std::uint16_t want;
  } cases[] = {{"  ADULT ", true, 64}, {"general", true, 0}, {"63", true, 0}, {"64", true, 64},
               {"100", true, 64},     {"teen", false, 0},   {"", false, 0},  {"-1", false, 0}};
  for (const auto& c : cases) {
    auto r = FromStr(c.in);
    ASSERT_EQ(r.has_value(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(r->value(), c.want) << c.in;
    }
  }
  EXPECT_EQ(FromStr("teen").error().text(), "could not parse rating `teen` as a number: invalid syntax");
  EXPECT_TRUE(Rating(200).IsAdult());
  EXPECT_EQ(Rating(63).String(), "general");
}

}  // namespace
}  // namespace opt::rating
