/*
 * Checks the image variant from typed text to database column: parsing, printing, drawing the HTML
 * options, and storing it as an integer. The option values 1 to 3 written by ShowOptions are the
 * same numbers that FromStr takes back. Icon, number 4, is outside that choice but is a valid
 * stored value, so Scan accepts what FromStr refuses as a number.
 */
#include "opt/imgvar/imgvar.h"

#include <gtest/gtest.h>

#include "testutil/db.h"
#include "testutil/testutil.h"

namespace opt::imgvar {
namespace {

// An ImgVar can hold numbers that have no variant, so String needs an answer for them: 5 and 65535
// print the same as 0.
TEST(ImgVar, String) {
  struct Case {
    std::uint16_t v;
    const char* want;
  } cases[] = {{0, "none"}, {1, "normal"}, {2, "censor"}, {3, "teaser"}, {4, "icon"}, {5, "none"}, {65535, "none"}};
  for (const auto& c : cases) EXPECT_EQ(ImgVar(c.v).String(), c.want) << c.v;
}

// Tabs count as blanks and are trimmed, and leading zeros do no harm: "003" is read as 3, which is
// Teaser.
TEST(ImgVar, FromStrAcceptsNamesAndTheChoosableNumbers) {
  struct Case {
    const char* in;
    ImgVar want;
  } cases[] = {
      {"normal", ImgVar::Normal}, {"  CENSOR\t", ImgVar::Censor}, {"Teaser", ImgVar::Teaser},
      {"icon", ImgVar::Icon},     {"1", ImgVar::Normal},          {" 2 ", ImgVar::Censor},
      {"3", ImgVar::Teaser},      {"003", ImgVar::Teaser},
  };
  for (const auto& c : cases) {
    auto [v, st] = FromStr(c.in);
    EXPECT_TRUE(st) << c.in << ": " << st.error().text();
    EXPECT_EQ(v, c.want) << c.in;
  }
}

// Callers get Normal next to the error. 65535 still parses and is then refused as a variant, while
// 65536 already fails as a number. The messages quote the text after trimming and lowercasing, so
// NONE appears as none.
TEST(ImgVar, FromStrFailuresGiveNormal) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      // Icon is reachable by name only, and 0 is the unset value.
      {"4", "not a valid image variant: 4"},
      {"0", "not a valid image variant: 0"},
      {" 65535", "not a valid image variant: 65535"},
      {"x", "could not parse image variant `x` as number: parsing \"x\": invalid syntax"},
      {"", "could not parse image variant `` as number: parsing \"\": invalid syntax"},
      {"-1", "could not parse image variant `-1` as number: parsing \"-1\": invalid syntax"},
      {"+2", "could not parse image variant `+2` as number: parsing \"+2\": invalid syntax"},
      {"2 2", "could not parse image variant `2 2` as number: parsing \"2 2\": invalid syntax"},
      {"NONE", "could not parse image variant `none` as number: parsing \"none\": invalid syntax"},
      {"65536",
       "could not parse image variant `65536` as number: parsing \"65536\": value out of range"},
  };
  for (const auto& c : cases) {
    auto [v, st] = FromStr(c.in);
    ASSERT_FALSE(st) << c.in;
    EXPECT_EQ(st.error().text(), c.want);
    EXPECT_EQ(v, ImgVar::Normal) << c.in;
  }
}

TEST(ImgVar, ShowOptionsMarksTheReceiver) {
  EXPECT_EQ(ImgVar::Censor.ShowOptions(),
            "<option value=\"1\">normal</option>\n"
            "<option value=\"2\" selected>censor</option>\n"
            "<option value=\"3\">teaser</option>\n");
  // Values the owner cannot choose mark nothing.
  for (ImgVar v : {ImgVar::None, ImgVar::Icon}) {
    EXPECT_EQ(v.ShowOptions(),
              "<option value=\"1\">normal</option>\n"
              "<option value=\"2\">censor</option>\n"
              "<option value=\"3\">teaser</option>\n");
  }
  EXPECT_NE(ImgVar::Normal.ShowOptions().find("\"1\" selected>normal"), std::string::npos);
  EXPECT_NE(ImgVar::Teaser.ShowOptions().find("\"3\" selected>teaser"), std::string::npos);
}

TEST(ImgVar, ScanAndValue) {
  ImgVar v = ImgVar::Teaser;
  // A null leaves the receiver as it was, here Teaser, instead of resetting it to None.
  ASSERT_TRUE(v.Scan(stor::Value(nullptr)));
  EXPECT_EQ(v, ImgVar::Teaser);
  ASSERT_TRUE(v.Scan(stor::Value(std::int64_t{4})));
  EXPECT_EQ(v, ImgVar::Icon);
  EXPECT_EQ(v.Value(), stor::Value(std::int64_t{4}));

  // These lie just outside the 16-bit range. Narrowing them unchecked would turn -1 into 65535 and
  // 65536 into 0.
  for (std::int64_t bad : {std::int64_t{-1}, std::int64_t{65536}}) {
    auto st = v.Scan(stor::Value(bad));
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().text(), "scan: image variant " + std::to_string(bad) + " out of range");
  }
  // Text and floating point are refused by type, even though "2" and 2.0 both look like the number
  // of Censor.
  for (const stor::Value& bad : {stor::Value(std::string("2")), stor::Value(2.0)}) {
    auto st = v.Scan(bad);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(),
              "scan: unable to scan type " + std::string(stor::TypeName(bad)) + " into ImgVar");
  }
  EXPECT_EQ(v, ImgVar::Icon);  // failures leave the value alone
}

TEST(ImgVar, RoundTripsThroughTheImageTable) {
  testutil::ScratchDir dir;
  testutil::LogCapture quiet;
  auto db = testutil::MigratedDB(dir);
  ASSERT_TRUE(db->Exec("INSERT INTO img (id, thumb_var) VALUES ('BBBBBBBBBBBBBBB', ?)", {ImgVar::Censor}));
  ImgVar got;
  std::string type;
  // SQLite's typeof reports how the value is stored, which shows that the variant was bound as its
  // number and not as the name "censor".
  ASSERT_TRUE(db->QueryRow("SELECT thumb_var, typeof(thumb_var) FROM img").Scan(got, type));
  EXPECT_EQ(got, ImgVar::Censor);
  EXPECT_EQ(type, "integer");
}

}  // namespace
}  // namespace opt::imgvar
