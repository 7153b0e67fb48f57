/*
 * Checks how an embed's aspect is read from a ratio, a name or a number, and how it is printed and
 * offered as HTML options.
 */
#include "opt/embed/embed.h"

#include <gtest/gtest.h>

namespace opt::embed {
namespace {

// Blanks and case do not matter. "4" parses as a number but matches no aspect, so its message
// differs from the one for "wide", which is no number at all.
TEST(Aspect, FromStrNamesAndOptions) {
  struct Case {
    const char* in;
    bool ok;
    Aspect want;
    const char* err;
  } cases[] = {
      {" 16:9 ", true, Aspect::Horizontal, ""},
      {"9:16", true, Aspect::Vertical, ""},
      {"1:1", true, Aspect::Square, ""},
      {"NONE", true, Aspect::None, ""},
      {"2", true, Aspect::Vertical, ""},
      {"4", false, {}, "not a valid aspect: 4"},
      {"wide", false, {}, "could not parse embed aspect `wide` as number: invalid syntax"},
      {"70000", false, {}, "could not parse embed aspect `70000` as number: value out of range"},
      {"", false, {}, "could not parse embed aspect `` as number: invalid syntax"},
  };
  for (const auto& c : cases) {
    auto got = AspectFromStr(c.in);
    ASSERT_EQ(got.has_value(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(*got, c.want) << c.in;
    } else {
      EXPECT_EQ(got.error().text(), c.err);
    }
  }
  // A value outside the enumeration still has to print, and falls back to none.
  EXPECT_EQ(String(static_cast<Aspect>(9)), "none");
  EXPECT_EQ(ShowOptions(Aspect::Vertical),
            "<option value=\"0\">None</option>\n"
            "<option value=\"1\">Horizontal (16:9)</option>\n"
            "<option value=\"2\" selected>Vertical (9:16)</option>\n"
            "<option value=\"3\">Square (1:1)</option>\n");
}

}  // namespace
}  // namespace opt::embed
