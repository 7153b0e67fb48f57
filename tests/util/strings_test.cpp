// Parsing decimal integers from form values and stored settings.
#include "util/strings.h"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(ParseInt64Test, Cases) {
  // Both ends of the 64-bit range parse, and one above the maximum gives a range error, which is
  // kept apart from bad syntax. A single sign is accepted, but spaces and exponents are not.
  struct Case {
    const char* in;
    std::int64_t want;  // when err is empty
    const char* err;
  };
  const Case cases[] = {
      {"25", 25, ""},
      {"+7", 7, ""},
      {"-3", -3, ""},
      {"9223372036854775807", INT64_MAX, ""},
      {"-9223372036854775808", INT64_MIN, ""},
      {"9223372036854775808", 0, "parsing \"9223372036854775808\": value out of range"},
      {"ten", 0, "parsing \"ten\": invalid syntax"},
      {"", 0, "parsing \"\": invalid syntax"},
      {"+", 0, "parsing \"+\": invalid syntax"},
      {"+-1", 0, "parsing \"+-1\": invalid syntax"},
      {" 5", 0, "parsing \" 5\": invalid syntax"},
      {"5 ", 0, "parsing \"5 \": invalid syntax"},
      {"1e3", 0, "parsing \"1e3\": invalid syntax"},
  };
  for (const auto& c : cases) {
    // Adds the input to every failure message of this round.
    SCOPED_TRACE(c.in);
    auto got = ParseInt64(c.in);
    // An empty err marks input that must parse; in the other rows want is not compared.
    if (*c.err == '\0') {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(), c.err);
    }
  }
}

}  // namespace
}  // namespace util
