/*
 * Checks a watermark placement of five floats on its way between memory, JSON text and a database
 * value. JSON and WtrConfFromJSON are a round trip for finite numbers, Value and Scan carry the
 * same text to and from a column, and ScanWtrConf and WtrConfValue do so for a placement that may
 * be absent. Parsing accepts numbers outside the permitted ranges; Valid is the separate step that
 * reports them by field.
 */
#include "img/wtrconf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>


namespace img {
namespace {

// NaN differs from itself, so a placement that holds it cannot be compared with ==. The tests
// below look at its JSON text or its validation message instead.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(WtrConf, DefaultPlacementAndItsStoredForm) {
  const WtrConf d = WtrConf::Default();
  EXPECT_EQ(d, (WtrConf{0, 0, 100, 0, 0}));
  EXPECT_EQ(d.JSON(), R"({"x":0,"y":0,"scale":100,"angle":0,"trans":0})");
  // The stored form is the JSON text itself, so a change in how JSON writes numbers or orders keys
  // also changes what goes into the column.
  EXPECT_EQ(d.Value(), stor::Value(d.JSON()));
  EXPECT_TRUE(d.Valid().Pass());
}

TEST(WtrConf, JSONWritesTheShortestTextThatReadsBackTheSameFloat) {
  EXPECT_EQ((WtrConf{12.5f, -0.1f, 100, 359.5f, 0.1f}).JSON(),
            R"({"x":12.5,"y":-0.1,"scale":100,"angle":359.5,"trans":0.1})");

  // Values at the edges of the format: the largest float, the smallest subnormal, the direct
  // neighbour of 1, and 16777217 (2^24 + 1), which a float cannot hold and which is already
  // 16777216 here.
  const float tricky[] = {12.5f,
                          100,
                          0.1f,
                          -33.333332f,
                          1e-7f,
                          16777217.0f,
                          std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::denorm_min(),
                          std::nextafter(1.0f, 2.0f)};
  for (float f : tricky) {
    // The negated second field runs each value through the sign handling too.
    const WtrConf in{f, -f, f, f, f};
    auto out = WtrConfFromJSON(in.JSON());
    ASSERT_TRUE(out) << in.JSON() << ": " << out.error().text();
    EXPECT_EQ(*out, in) << in.JSON();
  }
}

TEST(WtrConf, FromJSONMatchesKeysWithoutCaseAndIgnoresTheRest) {
  struct Case {
    const char* in;
    WtrConf want;
  } cases[] = {
      {R"({"x":1,"y":2,"scale":3,"angle":4,"trans":5})", {1, 2, 3, 4, 5}},
      {R"({"X":1,"Y":-2,"SCALE":3.5,"Angle":4,"tRaNs":5})", {1, -2, 3.5f, 4, 5}},
      {R"({"scale":50})", {0, 0, 50, 0, 0}},  // missing keys stay 0
      {R"({})", {}},
      {R"({"x":null,"scale":7})", {0, 0, 7, 0, 0}},
      {R"({"x":1,"x":2})", {2, 0, 0, 0, 0}},  // the later value wins
      {R"({"pos":{"x":9,"y":[9]},"note":"x","list":[1,{"scale":2}],"flag":true,"y":3})", {0, 3, 0, 0, 0}},
      {R"({"\u0078":4})", {4, 0, 0, 0, 0}},
      {" {\"trans\" : 1e1 }\n", {0, 0, 0, 0, 10}},
      {R"({"x":1e-50})", {}},  // below the float range: 0
      {R"({"scale":123456789012345678901234567890})", {0, 0, 1.2345679e29f, 0, 0}},
  };
  for (const auto& c : cases) {
    auto got = WtrConfFromJSON(c.in);
    ASSERT_TRUE(got) << c.in << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

// The midpoint is 1 + 2^-24 = 1.000000059604644775..., and the text lies about 2.5e-17 above it.
// Doubles near 1 are about 2.2e-16 apart, so a double cannot keep that difference.
TEST(WtrConf, FromJSONRoundsEachNumberOnceFromItsText) {
  // Just above the midpoint between 1 and the next float: a detour through
  // double lands on the midpoint and rounds down to 1.
  auto got = WtrConfFromJSON(R"({"scale":1.0000000596046448})");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Scale, std::nextafter(1.0f, 2.0f));
}

TEST(WtrConf, FromJSONFailures) {
  // Four groups: broken JSON or text after it, valid JSON that is not an object, a known key with
  // a value of the wrong type, and numbers a float cannot hold. A bare null fails although null as
  // a field value passes, and 1e39 fails although the tiny 1e-50 is read as 0.
  const char* bad[] = {
      "",
      "{",
      "{\"x\":1,}",
      "{} x",
      "[]",
      "1",
      "null",
      "\"x\"",
      R"({"x":"1"})",
      R"({"SCALE":true})",
      R"({"y":{}})",
      R"({"angle":[1]})",
      R"({"x":1e39})",
      R"({"trans":-3.5e38})",
      R"({"x":NaN})",
  };
  const std::string prefix = "error parsing watermark configuration: ";
  for (const char* in : bad) {
    auto got = WtrConfFromJSON(in);
    ASSERT_FALSE(got) << in;
    // rfind with position 0 can match only at the start, so this tests for the prefix. The next
    // check wants some detail after it.
    EXPECT_EQ(got.error().text().rfind(prefix, 0), 0u) << got.error().text();
    EXPECT_GT(got.error().text().size(), prefix.size()) << in;
  }
  EXPECT_EQ(WtrConfFromJSON(R"({"x":"1"})").error().text(),
            prefix + R"(value of "x" is a string, not a number)");
  EXPECT_EQ(WtrConfFromJSON("[]").error().text(), prefix + "expected a JSON object, got an array");
  // The number appears as it was written in the input, not as a converted value.
  EXPECT_EQ(WtrConfFromJSON(R"({"x":1e39})").error().text(),
            prefix + R"(number 1e39 for "x" is out of the range of a 32-bit float)");
}

TEST(WtrConf, ScanKeepsThePlacementOnNullAndEmptyText) {
  // No field is 0, so a Scan that reset even one of them would show.
  const WtrConf held{1, 2, 3, 4, 5};
  WtrConf c = held;
  ASSERT_TRUE(c.Scan(stor::Value(nullptr)));
  EXPECT_EQ(c, held);
  ASSERT_TRUE(c.Scan(stor::Value(std::string())));
  EXPECT_EQ(c, held);

  // Text replaces all five fields, missing keys included.
  ASSERT_TRUE(c.Scan(stor::Value(std::string(R"({"scale":50})"))));
  EXPECT_EQ(c, (WtrConf{0, 0, 50, 0, 0}));

  auto st = c.Scan(stor::Value(std::string("{")));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text().rfind("scan: error parsing watermark configuration: ", 0), 0u)
      << st.error().text();
  // The type decides, not the content: the blob holds valid JSON and is refused like the numbers.
  for (const stor::Value& v : {stor::Value(std::int64_t{1}), stor::Value(1.5), stor::Value(stor::Blob{"{}"})}) {
    st = c.Scan(v);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(),
              "scan: unable to scan type " + std::string(stor::TypeName(v)) + " into WtrConf");
  }
  EXPECT_EQ(c, (WtrConf{0, 0, 50, 0, 0}));  // failures change nothing
}

// An empty optional stands for a NULL column in both directions. NULL and empty text succeed
// without creating a placement, and a failed scan does not leave a half-filled one behind.
TEST(WtrConf, OptionalPlacementColumn) {
  std::optional<WtrConf> conf;
  ASSERT_TRUE(ScanWtrConf(stor::Value(nullptr), conf));
  EXPECT_FALSE(conf);
  ASSERT_TRUE(ScanWtrConf(stor::Value(std::string()), conf));
  EXPECT_FALSE(conf);
  EXPECT_FALSE(ScanWtrConf(stor::Value(stor::Blob{"{}"}), conf));
  EXPECT_FALSE(ScanWtrConf(stor::Value(std::string("nope")), conf));
  EXPECT_FALSE(conf);
  EXPECT_EQ(WtrConfValue(conf), stor::Value(nullptr));

  ASSERT_TRUE(ScanWtrConf(stor::Value(std::string(R"({"x":-5,"scale":80})")), conf));
  ASSERT_TRUE(conf);
  EXPECT_EQ(*conf, (WtrConf{-5, 0, 80, 0, 0}));
  EXPECT_EQ(WtrConfValue(conf), stor::Value(conf->JSON()));
  // A present placement also stays as it is on NULL.
  ASSERT_TRUE(ScanWtrConf(stor::Value(nullptr), conf));
  EXPECT_EQ(*conf, (WtrConf{-5, 0, 80, 0, 0}));
}

TEST(WtrConf, ValidChecksEveryRange) {
  // Limits are inclusive except the lower one of scale, where 0 fails and 0.001 passes. Messages
  // print six decimals of the stored float, which is why 100.1 shows as 100.099998.
  struct Case {
    WtrConf c;
    const char* fld;  // null: passes
    const char* msg;
  } cases[] = {
      {{0, 0, 100, 360, 0}, nullptr, nullptr},
      {{-100, 100, 300, 0, 100}, nullptr, nullptr},
      {{100, -100, 0.001f, 0, 0}, nullptr, nullptr},
      {{0, 0, 100, -0.5f, 0}, "water.angle", "watermark angle must be between 0 and 360; got: -0.500000"},
      {{0, 0, 100, 360.25f, 0}, "water.angle", "watermark angle must be between 0 and 360; got: 360.250000"},
      {{0, 0, 0, 0, 0}, "water.scale", "watermark scale must be > 0 and <= 300; got 0.000000"},
      {{0, 0, 300.5f, 0, 0}, "water.scale", "watermark scale must be > 0 and <= 300; got 300.500000"},
      {{0, 0, 100, 0, -1}, "water.trans", "watermark transparency must be >= 0 and <= 100; got -1.000000"},
      {{0, 0, 100, 0, 100.1f}, "water.trans", "watermark transparency must be >= 0 and <= 100; got 100.099998"},
      {{-101, 0, 100, 0, 0}, "water.x", "watermark x position must be >= -100 and <= 100; got -101.000000"},
      {{0, 100.5f, 100, 0, 0}, "water.y", "watermark y position must be >= -100 and <= 100; got 100.500000"},
      {{kNaN, 0, 100, 0, 0}, "water.x", "watermark x position must be a finite number; got NaN"},
      {{0, -kInf, 100, 0, 0}, "water.y", "watermark y position must be a finite number; got -Inf"},
      {{0, 0, kInf, 0, 0}, "water.scale", "watermark scale must be a finite number; got +Inf"},
      {{0, 0, 100, kNaN, 0}, "water.angle", "watermark angle must be a finite number; got NaN"},
      {{0, 0, 100, 0, kNaN}, "water.trans", "watermark transparency must be a finite number; got NaN"},
  };
  for (const auto& c : cases) {
    stor::FieldVal fv = c.c.Valid();
    // The heading is there even when nothing failed, so it says nothing about the result; Pass
    // does.
    EXPECT_EQ(fv.Msg, "watermark validation errors:");
    if (c.fld == nullptr) {
      EXPECT_TRUE(fv.Pass()) << c.c.JSON() << "\n" << fv.Error();
      continue;
    }
    // Exactly one error: an infinite scale is reported as not finite and not a second time as
    // above 300.
    ASSERT_EQ(fv.Len(), 1u) << fv.Error();
    ASSERT_EQ(fv.Get(c.fld).size(), 1u) << fv.Error();
    EXPECT_EQ(fv.Get(c.fld)[0].Err.text(), c.msg);
  }
}

// With a report passed in, Valid appends to it, keeps its heading and earlier entries, and returns
// the same object. One bad field does not stop the check, so all five appear. They are listed by
// key from angle to y, which is not the order of the fields in WtrConf.
TEST(WtrConf, ValidAddsToTheGivenReport) {
  stor::FieldVal fv("img validation errors:");
  fv.Add("img.alt", "earlier problem");
  stor::FieldVal& out = WtrConf{200, -200, 0, 400, 101}.Valid(fv);
  EXPECT_EQ(&out, &fv);
  EXPECT_EQ(fv.Error(),
            "img validation errors:\n"
            "\t[img.alt]: earlier problem\n"
            "\t[water.angle]: watermark angle must be between 0 and 360; got: 400.000000\n"
            "\t[water.scale]: watermark scale must be > 0 and <= 300; got 0.000000\n"
            "\t[water.trans]: watermark transparency must be >= 0 and <= 100; got 101.000000\n"
            "\t[water.x]: watermark x position must be >= -100 and <= 100; got 200.000000\n"
            "\t[water.y]: watermark y position must be >= -100 and <= 100; got -200.000000\n");
}

// JSON has no NaN or infinity, so they are written as null and read back as 0. The text stays
// parseable, but the round trip loses these values.
TEST(WtrConf, NonFiniteNumbersStillWriteValidJSON) {
  const WtrConf c{kNaN, kInf, 100, 0, -kInf};
  EXPECT_EQ(c.JSON(), R"({"x":null,"y":null,"scale":100,"angle":0,"trans":null})");
  auto back = WtrConfFromJSON(c.JSON());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (WtrConf{0, 0, 100, 0, 0}));
}

}  // namespace
}  // namespace img
