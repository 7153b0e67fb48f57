/*
 * Feeds SRT text to ParseSRT and compares the resulting cues, or the exact error message, with
 * tables of expected values. The first two tests share ExpectCues for times and text, one on
 * well-formed input and one on sloppy input that must still parse. The other two cover the markup
 * conversion within a cue and the files that are refused.
 */
#include "sub/srt.h"

#include <gtest/gtest.h>

namespace sub {
namespace {

// Times are in milliseconds.
struct Want {
  std::int64_t start, end;
  std::string text;
};

// A failed ASSERT leaves this helper but not the calling test, so name is what tells the cases of
// a table apart.
void ExpectCues(const util::Result<Cues>& got, const std::vector<Want>& want, const std::string& name) {
  ASSERT_TRUE(got) << name << ": " << got.error().text();
  // Must hold before the loop, which indexes got by the length of want.
  ASSERT_EQ(got->size(), want.size()) << name;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ((*got)[i].Start, want[i].start) << name << " cue " << i + 1;
    EXPECT_EQ((*got)[i].End, want[i].end) << name << " cue " << i + 1;
    EXPECT_EQ((*got)[i].Text, want[i].text) << name << " cue " << i + 1;
  }
}

TEST(ParseSRT, ReadsCuesWithExactTimesAndText) {
  std::string srt =
      "1\n"
      "00:00:01,000 --> 00:00:02,500\n"
      "Grüße aus Köln\n"
      "<i>zweite</i> Zeile\n"
      "\n"
      "2\n"
      "00:00:02,501 --> 00:01:00,999\n"
      "日本語のテキスト\n"
      "\n"
      "3\n"
      "01:59:59,001 --> 123:00:00,000\n"
      "last\n";
  // 01:59:59,001 is 7199 seconds and 1 ms, so 7199001. The hours may have three digits: 123 × 3600
  // × 1000 = 442800000.
  ExpectCues(ParseSRT(srt),
             {{1000, 2500, "Grüße aus Köln\n<i>zweite</i> Zeile"},
              {2501, 60999, "日本語のテキスト"},
              {7199001, 442800000, "last"}},
             "plain");
}

TEST(ParseSRT, ToleratesCommonVariations) {
  // The variations below must all give these same two cues.
  const std::vector<Want> want = {{1000, 2000, "one"}, {3000, 4000, "two\nlines"}};
  struct Case {
    const char* name;
    // A number directly followed by a time line opens a new cue even without a blank line before
    // it. A blank line followed by ordinary text belongs to the cue and is dropped, so "two",
    // blank, "lines" becomes two lines. A cue holding nothing but an override block has no text
    // left and disappears.
    std::string srt;
  } cases[] = {
      {"byte-order mark and CRLF",
       "\xEF\xBB\xBF" "1\r\n00:00:01,000 --> 00:00:02,000\r\none\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\ntwo\r\nlines\r\n\r\n"},
      {"CR only", "1\r00:00:01,000 --> 00:00:02,000\rone\r\r2\r00:00:03,000 --> 00:00:04,000\rtwo\rlines\r"},
      {"no final blank line", "1\n00:00:01,000 --> 00:00:02,000\none\n\n2\n00:00:03,000 --> 00:00:04,000\ntwo\nlines"},
      {"extra blank lines", "\n\n1\n00:00:01,000 --> 00:00:02,000\none\n\n\n\n \n2\n00:00:03,000 --> 00:00:04,000\ntwo\nlines\n\n\n"},
      {"no blank line between cues", "1\n00:00:01,000 --> 00:00:02,000\none\n2\n00:00:03,000 --> 00:00:04,000\ntwo\nlines\n"},
      {"no cue numbers", "00:00:01,000 --> 00:00:02,000\none\n\n00:00:03,000 --> 00:00:04,000\ntwo\nlines\n"},
      {"dots, short hours, no spaces, coordinates",
       "1\n0:00:01.000-->0:00:02.000\none\n\n2\n00:00:03,000 --> 00:00:04,000  X1:10 X2:20 Y1:5 Y2:9\ntwo\nlines\n"},
      {"blank line inside a cue's text", "1\n00:00:01,000 --> 00:00:02,000\none\n\n2\n00:00:03,000 --> 00:00:04,000\ntwo\n\nlines\n"},
      {"cues without text are skipped",
       "1\n00:00:01,000 --> 00:00:02,000\none\n\n2\n00:00:02,500 --> 00:00:02,900\n{\\an8}\n\n3\n00:00:03,000 --> "
       "00:00:04,000\ntwo\nlines\n"},
  };
  for (const auto& c : cases) ExpectCues(ParseSRT(c.srt), want, c.name);
}

// The i, b and u tags survive in lower case without inner spaces, font tags go but their content
// stays, and other tags are escaped as text. Since SRT has no entities, the ampersand of "&amp;"
// is itself escaped. The arrow has to be escaped because WebVTT forbids "-->" in cue text.
TEST(ParseSRT, KeepsTagsWebVTTKnowsAndEscapesTheRest) {
  struct Case {
    const char* line;
    const char* text;
  } cases[] = {
      {"<i>a</i> <B>b</B> <u >c</u>", "<i>a</i> <b>b</b> <u>c</u>"},
      {"<font color=\"#ff0000\">red</font>", "red"},
      {"{\\an8}top {\\pos(1,2)}here", "top here"},
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"a < b > c", "a &lt; b &gt; c"},
      {"x --> y", "x --&gt; y"},
      {"<span>no</span> <i class=\"x\">", "&lt;span&gt;no&lt;/span&gt; &lt;i class=\"x\"&gt;"},
      {"<fontx>", "&lt;fontx&gt;"},
      {"&amp; stays text", "&amp;amp; stays text"},
      {"{not a block}", "{not a block}"},
      {"<i>unclosed", "<i>unclosed"},
  };
  for (const auto& c : cases) {
    // Wraps the line as the text of a single valid cue, so differences can come from that line
    // alone.
    std::string srt = std::string("1\n00:00:01,000 --> 00:00:02,000\n") + c.line + "\n";
    auto got = ParseSRT(srt);
    ASSERT_TRUE(got) << c.line << ": " << got.error().text();
    ASSERT_EQ(got->size(), 1u) << c.line;
    EXPECT_EQ(got->front().Text, c.text) << c.line;
  }
}

TEST(ParseSRT, RejectsMalformedFilesNamingTheLine) {
  struct Case {
    const char* name;
    // The NUL case passes its length, 2 + 30 + 4 = 36 bytes, because a plain C string would end at
    // the NUL. The "Gr\xFC\xDF" literal is split before "e", which would otherwise be read as
    // another hex digit of the escape.
    std::string srt;
    const char* err;
  } cases[] = {
      {"empty", "", "no cues found"},
      {"only blank lines", "\n \n\r\n", "no cues found"},
      {"text before any cue", "hello\n00:00:01,000 --> 00:00:02,000\nx\n",
       "line 1: expected a cue number or time line, found `hello`"},
      {"SSA content", "[Script Info]\nTitle: x\n", "line 1: expected a cue number or time line, found `[Script Info]`"},
      {"two-digit milliseconds", "1\n00:00:01,00 --> 00:00:02,000\nx\n", "line 2: bad time stamp `00:00:01,00`"},
      {"sixty seconds", "1\n00:00:01,000 --> 00:00:60,000\nx\n", "line 2: bad time stamp `00:00:60,000`"},
      {"missing end", "1\n00:00:01,000 -->\nx\n", "line 2: bad time stamp ``"},
      {"bad stamp in a later cue", "1\n00:00:01,000 --> 00:00:02,000\nx\n\n2\n00:00:03;000 --> 00:00:04,000\ny\n",
       "line 6: bad time stamp `00:00:03;000`"},
      {"ends before it starts", "1\n00:00:05,000 --> 00:00:04,000\nx\n", "line 2: cue ends before it starts"},
      {"not UTF-8", "1\n00:00:01,000 --> 00:00:02,000\nGr\xFC\xDF" "e\n", "line 3: text is not valid UTF-8"},
      {"NUL byte", std::string("1\n00:00:01,000 --> 00:00:02,000\na\0b\n", 36), "line 3: text is not valid UTF-8"},
      {"long line is cut", "this line is far too long to be shown whole in an error message\n",
       "line 1: expected a cue number or time line, found `this line is far too long to be shown wh...`"},
  };
  for (const auto& c : cases) {
    auto got = ParseSRT(c.srt);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().text(), c.err) << c.name;
  }
}

}  // namespace
}  // namespace sub
