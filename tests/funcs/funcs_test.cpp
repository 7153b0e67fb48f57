// The template functions that need no media: byte counts, time layouts,
// pickers, resolutions, UTF-8 checks and the Markdown functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "funcs/feed/feed.h"
#include "funcs/human/human.h"
#include "funcs/img/img.h"
#include "funcs/mark/mark.h"
#include "funcs/math/math.h"
#include "funcs/str/str.h"
#include "funcs/tag/tag.h"
#include "funcs/time/time.h"
#include "funcs/water/water.h"
#include "stor/item/item.h"
#include "testutil/db.h"

namespace funcs {
namespace {

// Below 500 the count is printed whole, with a non-breaking space before B. From 500 on it has one
// decimal, a plain space and a unit based on powers of 1000, so 500 gives 0.5 KB and 499,999
// rounds to 500.0 KB. The expected values have no TB step: 2,000,000,000,000 stays at 2000.0 GB,
// and 600,000,000,000,000 is already 0.6 PB.
TEST(HumanTest, Bytes) {
  struct Case {
    std::int64_t n;
    std::string want;
  } cases[] = {
      {-7, "-7\u00a0B"},
      {0, "0\u00a0B"},
      {499, "499\u00a0B"},
      {500, "0.5 KB"},
      {1536, "1.5 KB"},
      {499'999, "500.0 KB"},
      {2'500'000, "2.5 MB"},
      {3'000'000'000, "3.0 GB"},
      {2'000'000'000'000, "2000.0 GB"},
      {600'000'000'000'000, "0.6 PB"},
      {1'000'000'000'000'000'000, "1.0 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(human::Bytes(c.n), c.want) << c.n;
}

TEST(TimeTest, Layouts) {
  // 2026-03-09 14:05:09 UTC, a Monday.
  const stor::Time utc = stor::Time::FromUnix(1773065109).UTC();
  using L = time::Layout;
  EXPECT_EQ(time::Format(utc, L::RFC3339), "2026-03-09T14:05:09Z");
  EXPECT_EQ(time::Format(utc, L::Date), "2026-03-09");
  EXPECT_EQ(time::Format(utc, L::InputDateTimeLocal), "2026-03-09T14:05");
  // The human layouts pad a one-digit day with a blank, hence the two spaces here and the leading
  // one in HumanDate.
  EXPECT_EQ(time::Format(utc, L::HumanDateTime), "Mon  9 Mar 2026 @ 2:05 PM");
  EXPECT_EQ(time::Format(utc, L::HumanDate), " 9 Mar 2026");
  // Hour 0 has to print as 12 AM on the twelve-hour clock.
  const stor::Time midnight = stor::Time::FromUnix(1773014400).UTC();  // 00:00
  EXPECT_EQ(time::Format(midnight, L::HumanDateTime), "Mon  9 Mar 2026 @ 12:00 AM");

  // A zone west of UTC by three and a half hours, without daylight saving.
  const char* was = std::getenv("TZ");
  // The value is copied because setenv below may invalidate the pointer getenv returned. The
  // optional keeps an unset TZ apart from an empty one, so that the right state can be put back.
  const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
  // In a POSIX TZ string a positive offset lies west of Greenwich, so +3:30 means UTC-03:30 and
  // 14:05:09 becomes 10:35:09.
  setenv("TZ", "XYZ+3:30", 1);
  tzset();
  EXPECT_EQ(time::Format(stor::Time::FromUnix(1773065109), L::RFC3339), "2026-03-09T10:35:09-03:30");
  // TZ belongs to the whole process, so it is restored for the tests that follow. The check above
  // is an EXPECT, which lets a failure still reach this line.
  if (saved) setenv("TZ", saved->c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST(PickerTest, FeedsWatermarksAndTags) {
  stor::item::Feed a(stor::ID("AAAAAAAAAAAAAAB"), {}, "", "Ink & <Paper>");
  stor::item::Feed b(stor::ID("AAAAAAAAAAAAAAC"), {}, "", "Oil");
  EXPECT_EQ(feed::ShowOptions({a, b}, &b).html,
            "<option value=\"\">--No Feed--</option><option value=\"AAAAAAAAAAAAAAB\">Ink &amp; &lt;Paper&gt;</option>"
            "<option value=\"AAAAAAAAAAAAAAC\" selected>Oil</option>");
  const stor::item::Feed unset;
  // A null selection and a feed whose ID was never set both select the placeholder. The cast gives
  // both list elements the same type, which the loop needs to deduce its range.
  for (const stor::item::Feed* sel : {static_cast<const stor::item::Feed*>(nullptr), &unset}) {
    EXPECT_TRUE(feed::ShowOptions({a}, sel).html.starts_with("<option value=\"\" selected>--No Feed--</option>"));
  }

  stor::water::Water w;
  w.ID = stor::ID("AAAAAAAAAAAAAAD");
  w.Name = "Sig'";
  // The two special IDs differ: ID::Unset selects the placeholder, while a default-constructed ID,
  // below, selects nothing at all.
  EXPECT_EQ(water::ShowOptions({w}, stor::ID::Unset).html,
            "<option value=\"\" selected>--No Watermark--</option><option value=\"AAAAAAAAAAAAAAD\">Sig&#39;</option>");
  EXPECT_EQ(water::ShowOptions({w}, stor::ID()).html,
            "<option value=\"\">--No Watermark--</option><option value=\"AAAAAAAAAAAAAAD\">Sig&#39;</option>");
  // The extra parentheses stop the macro from splitting its argument at the commas inside the
  // braces. The leading :: is needed because plain img would find funcs::img first.
  EXPECT_EQ(water::New(), (::img::WtrConf{0, 0, 100, 0, 0}));

  stor::tag::Tag t1, t2;
  t1.ID = stor::ID("AAAAAAAAAAAAAAE");
  t1.Name = "ink";
  t2.ID = stor::ID("AAAAAAAAAAAAAAF");
  t2.Name = "\"oil\"";
  // Items keep the order of the first list, and the second list only decides which boxes are
  // checked. Quotes in a name are escaped as &#34;.
  EXPECT_EQ(tag::ShowOptions({t1, t2}, {t2}).html,
            "<ul id=\"tags\">\n"
            "<li><input type=\"checkbox\" name=\"tags\" id=\"tag-AAAAAAAAAAAAAAE\" value=\"AAAAAAAAAAAAAAE\">"
            "<label for=\"tag-AAAAAAAAAAAAAAE\">ink</label></li>\n"
            "<li><input type=\"checkbox\" name=\"tags\" id=\"tag-AAAAAAAAAAAAAAF\" value=\"AAAAAAAAAAAAAAF\" checked>"
            "<label for=\"tag-AAAAAAAAAAAAAAF\">&#34;oil&#34;</label></li>\n</ul>");
}

TEST(SmallFuncsTest, ResolutionMathAndText) {
  stor::item::Img im(stor::ID("AAAAAAAAAAAAAAB"), {}, "image/webp", false, 1280, 853);
  EXPECT_EQ(img::Res(*im.Large()), "1280x853");
  // The small size keeps the aspect ratio in whole pixels: 853 * 320 / 1280 = 213.25, shown as
  // 213.
  EXPECT_EQ(img::Res(*im.Small()), "320x213");
  stor::item::Post p(stor::ID("AAAAAAAAAAAAAAC"), {}, "", "P");
  EXPECT_EQ(img::Res(*p.Canonical()), "");
  EXPECT_EQ(math::Add({}), 0);
  EXPECT_EQ(math::Add({2, -5, 40}), 37);
  // The affix comes first and the text to examine second.
  EXPECT_TRUE(str::HasPrefix("/-/", "/-/ABC"));
  EXPECT_FALSE(str::HasSuffix(".rss", "/feed"));
  EXPECT_EQ(str::UTF8("caf\xc3\xa9").value_or(""), "caf\xc3\xa9");
  // The byte e9 opens a three-byte UTF-8 sequence, but the string ends there, so it is refused;
  // the same letter as c3 a9 passes above.
  auto bad = str::UTF8("caf\xe9");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "input is not valid UTF-8 string!");
}

// The database lives in the scratch directory, so db_ is declared after dir_ and is destroyed
// before it. The log capture in SetUp ends with that method, leaving each test free to open its
// own.
class MarkFuncsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::LogCapture quiet;
    db_ = testutil::MigratedDB(dir_);
  }
  testutil::ScratchDir dir_;
  std::unique_ptr<stor::DB> db_;
};

TEST_F(MarkFuncsTest, OptionsAndTeasers) {
  using A = mark::Arg;
  const std::string words = "one two three four five six seven eight nine ten eleven twelve thirteen";
  std::string longText;
  for (int i = 0; i < 40; ++i) longText += words + " ";
  std::vector<A> limited = {std::int64_t{80}, longText};
  // The limit is not a byte count: size() also includes blanks and the three bytes of the
  // ellipsis, so the bound leaves 80 bytes of slack.
  EXPECT_LE(mark::Tease(limited).size(), 80u + 80u);
  EXPECT_TRUE(mark::Tease(limited).ends_with("\u2026"));
  std::vector<A> plain = {longText};
  const std::string dflt = mark::Tease(plain);
  EXPECT_GT(dflt.size(), 250u);
  EXPECT_LT(dflt.size(), 250u + 60u);  // 250 characters plus blanks and the ellipsis

  testutil::LogCapture log;
  // Options come first and the body last. With a number in the last place there is no text to
  // convert, so the result is empty and the reason goes to the log.
  std::vector<A> textFirst = {std::string("alpha beta"), std::int64_t{10}};
  EXPECT_EQ(mark::Tease(textFirst), "");
  EXPECT_TRUE(log.Contains("last mark option must be the body of text to convert"));
  EXPECT_EQ(mark::Tease({}), "");
  EXPECT_TRUE(log.Contains("mark requires at least one option for the body"));
  // A later number replaces an earlier one, so the limit is 9 and not 3. The last argument is
  // taken as the body even when it spells an option, which is why "nocensor" appears twice.
  std::vector<A> opts = {std::int64_t{3}, std::string("nocensor"), std::int64_t{9}, std::string("nocensor")};
  const auto o = mark::ParseOpts(opts);
  EXPECT_EQ(o.Limit, 9);
  EXPECT_TRUE(o.NoCensor);
  EXPECT_EQ(o.Body, "nocensor");
}

TEST_F(MarkFuncsTest, ConvertIsSanitised) {
  testutil::LogCapture quiet;
  // One input mixes a raw script element, an event handler attribute and ordinary Markdown, so the
  // test shows that the dangerous parts go while the heading and the link survive.
  std::vector<mark::Arg> args = {std::string(
      "# Title\n\n<script>alert(1)</script>\n\n[home](/) [gone](ZZZZZZZZZZZZZZZ) <img src=x onerror=alert(1)>")};
  const std::string html = mark::Convert(*db_, args).html;
  EXPECT_EQ(html.find("script"), std::string::npos) << html;
  EXPECT_EQ(html.find("onerror"), std::string::npos) << html;
  EXPECT_EQ(html.find("<!--"), std::string::npos) << html;
  EXPECT_NE(html.find("<h1 id=\"title\">Title</h1>"), std::string::npos) << html;
  EXPECT_NE(html.find("<a href=\"/\" rel=\"nofollow\">home</a>"), std::string::npos) << html;
}

TEST_F(MarkFuncsTest, SimpleIsSanitised) {
  std::vector<mark::Arg> args = {std::string("[home](/) <script>x</script> ~~no~~")};
  // Unlike Convert, which drops the script element, Simple shows it as escaped text. It also
  // leaves ~~ as typed and adds no paragraph around the result, which the exact comparison pins.
  EXPECT_EQ(mark::Simple(*db_, args).html, "<a href=\"/\" rel=\"nofollow\">home</a> &lt;script&gt;x&lt;/script&gt; ~~no~~");
}

}  // namespace
}  // namespace funcs
