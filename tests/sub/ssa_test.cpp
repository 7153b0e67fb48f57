/*
 * Feeds SSA and ASS scripts to ParseSSA and checks the cues it returns or the exact error message.
 * Scripts are put together from a shared head that ends at the [Events] line, then a Format line
 * and Dialogue lines. The tests cover column lookup by name, the conversion of override codes and
 * line breaks, and errors that name the line.
 */
#include "sub/ssa.h"

#include <gtest/gtest.h>

namespace sub {
namespace {

const char* const kHead =
    "[Script Info]\n"
    "; a comment\n"
    "ScriptType: v4.00+\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize\n"
    "Style: Default,Arial,20\n"
    "\n"
    "[Events]\n";

TEST(ParseSSA, ReadsDialogueInTheFormatLinesColumnOrder) {
  std::string ass = std::string(kHead) +
                    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                    "Comment: 0,0:00:00.00,0:00:09.00,Default,,0,0,0,,not shown\n"
                    "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,Hello, world, again\n"
                    "Dialogue: 0,0:00:02.51,0:01:00.99,Default,,0,0,0,,{\\i1}Grüße{\\i0}\\Nzweite Zeile\\nund 日本語\n"
                    "Dialogue: 1,1:59:59.01,12:00:00.00,Default,Bob,0,0,0,,a\\hb & <c>\n";
  auto got = ParseSSA(ass);
  ASSERT_TRUE(got) << got.error().text();
  // Four event lines give three cues, as the Comment event is left out.
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].Start, 1000);
  EXPECT_EQ((*got)[0].End, 2500);
  // Text is the last of ten columns, so the commas after the ninth belong to it.
  EXPECT_EQ((*got)[0].Text, "Hello, world, again");
  // Fractions are hundredths of a second: 2.51 s is 2510 ms.
  EXPECT_EQ((*got)[1].Start, 2510);
  EXPECT_EQ((*got)[1].End, 60990);
  // Override blocks are removed, not turned into tags, and both \N and \n break the line.
  EXPECT_EQ((*got)[1].Text, "Grüße\nzweite Zeile\nund 日本語");
  EXPECT_EQ((*got)[2].Start, 7199010);
  EXPECT_EQ((*got)[2].End, 43200000);
  // \h turns into a no-break space, and the markup characters are escaped for WebVTT.
  EXPECT_EQ((*got)[2].Text, "a\u00A0b &amp; &lt;c&gt;");

  // Older SSA files put Marked first and may order the columns otherwise.
  std::string ssa = std::string("\xEF\xBB\xBF[Script Info]\r\n\r\n[events]\r\n") +
                    "format: Marked, End, Start, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n"
                    "dialogue: Marked=0,0:00:04.00,0:00:03.5,Default,,0000,0000,0000,,x\r\n";
  got = ParseSSA(ssa);
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_EQ(got->size(), 1u);
  // End comes before Start in this file, so reading by position would swap the two times. The
  // single digit in 3.5 means tenths, hence 3500. Section and line names match in any case here.
  EXPECT_EQ((*got)[0].Start, 3500);
  EXPECT_EQ((*got)[0].End, 4000);
}

TEST(ParseSSA, TextKeepsNoEmptyLinesAndEmptyCuesAreSkipped) {
  // Leading, doubled and trailing breaks must vanish, since an empty line would end a WebVTT cue
  // and WriteVTT refuses such text. The second line is nothing but an override block and yields no
  // cue, so the third becomes index 1. Its brace has no partner, so it stays as text along with
  // the lone backslash.
  std::string ass = std::string(kHead) +
                    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                    "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,\\N\\Nmiddle\\N\\N\\Nend\\N\n"
                    "Dialogue: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,{\\pos(10,10)}\n"
                    "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,{unclosed \\ backslash\n";
  auto got = ParseSSA(ass);
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].Text, "middle\nend");
  EXPECT_EQ((*got)[1].Text, "{unclosed \\ backslash");
}

TEST(ParseSSA, RejectsMalformedFilesNamingTheLine) {
  // Names ten columns, the count quoted by the error for too few fields.
  const std::string fmt = "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  struct Case {
    const char* name;
    // Hours and a fraction are required in a time stamp, and minutes stop at 59. The bytes C0 AF
    // are an overlong encoding of "/", which UTF-8 forbids although it has the shape of a two-byte
    // sequence.
    std::string ssa;
    const char* err;
  } cases[] = {
      {"empty", "", "no [Events] section found"},
      {"SRT content", "1\n00:00:01,000 --> 00:00:02,000\nx\n", "no [Events] section found"},
      {"no dialogue", std::string(kHead) + fmt, "no cues found"},
      {"dialogue before format", std::string(kHead) + "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,x\n",
       "line 10: Dialogue line before the Format line"},
      {"format without text last", std::string(kHead) + "Format: Start, End, Text, Style\n",
       "line 10: the Format line must name Start, End and Text, with Text last"},
      {"format without start", std::string(kHead) + "Format: Layer, End, Text\n",
       "line 10: the Format line must name Start, End and Text, with Text last"},
      {"too few fields", std::string(kHead) + fmt + "Dialogue: 0,0:00:01.00,0:00:02.00,Default\n",
       "line 11: Dialogue line has 4 fields, the Format line names 10"},
      {"bad start", std::string(kHead) + fmt + "Dialogue: 0,00:01.00,0:00:02.00,Default,,0,0,0,,x\n",
       "line 11: bad time stamp `00:01.00`"},
      {"bad end", std::string(kHead) + fmt + "Dialogue: 0,0:00:01.00,0:00:02,Default,,0,0,0,,x\n",
       "line 11: bad time stamp `0:00:02`"},
      {"minutes over 59", std::string(kHead) + fmt + "Dialogue: 0,0:60:01.00,1:00:02.00,Default,,0,0,0,,x\n",
       "line 11: bad time stamp `0:60:01.00`"},
      {"ends before it starts", std::string(kHead) + fmt + "Dialogue: 0,0:00:03.00,0:00:02.00,Default,,0,0,0,,x\n",
       "line 11: cue ends before it starts"},
      {"not UTF-8", std::string(kHead) + fmt + "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,\xC0\xAF\n",
       "line 11: text is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto got = ParseSSA(c.ssa);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().text(), c.err) << c.name;
  }
}

}  // namespace
}  // namespace sub
