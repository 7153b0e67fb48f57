/*
 * Tests the short dialect from Markdown to HTML and the plain-text teaser. Tables of input and
 * wanted output cover what the dialect keeps, what it leaves as text, and sizes at which slow work
 * or deep recursion would show; one test passes the result on to the sanitiser. Simple and Teaser
 * return a value or an error, so success is asserted before the value is read.
 */
#include "mark/simple/simple.h"

#include <gtest/gtest.h>

#include "mark/simple/blocks.h"
#include "sanitize/sanitize.h"

namespace mark::simple {
namespace {

struct Case {
  const char* name;
  const char* in;
  const char* want;
};

TEST(Simple, Dialect) {
  // Paragraphs get no tags and nothing between them, hence "onetwo", while a line end inside one
  // becomes a break. A blank in a link's destination makes it no link; the address is then linked
  // as a bare one, up to the blank. FindURL includes a final full stop and finds an address inside
  // "xhttps", but here the stop stays outside the link and the word stays text.
  const Case cases[] = {
      {"plain", "Jane Doe", "Jane Doe"},
      {"two lines", "first\nsecond", "first<br />\nsecond"},
      {"two paragraphs", "one\n\ntwo", "onetwo"},
      {"hard break", "a  \nb", "a<br />\nb"},
      {"emphasis", "*a* **b** _c_", "<em>a</em> <strong>b</strong> <em>c</em>"},
      {"not a link", "[site](https://x.org/a b)", "[site](<a href=\"https://x.org/a\">https://x.org/a</a> b)"},
      {"link with title", "[site](https://x.org/a \"The title\")",
       "<a href=\"https://x.org/a\" title=\"The title\">site</a>"},
      {"relative link", "[me](/about/)", "<a href=\"/about/\">me</a>"},
      {"link escaping", "[q](/a?b=1&c=\"2\")", "<a href=\"/a?b=1&amp;c=%222%22\">q</a>"},
      {"javascript link", "[x](javascript:alert(1))", "<a href=\"\">x</a>"},
      {"image", "![a *cat*](/c.webp \"t\")", "<img src=\"/c.webp\" alt=\"a cat\" title=\"t\" />"},
      {"angle autolink", "<https://x.org>", "<a href=\"https://x.org\">https://x.org</a>"},
      {"email autolink", "<a@b.org>", "<a href=\"mailto:a@b.org\">a@b.org</a>"},
      {"bare address", "see https://x.org/a?b=1 now",
       "see <a href=\"https://x.org/a?b=1\">https://x.org/a?b=1</a> now"},
      {"bare address before a full stop", "at http://x.org.", "at <a href=\"http://x.org\">http://x.org</a>."},
      {"bare address inside a word", "xhttps://x.org", "xhttps://x.org"},
      {"other protocol", "ftp://x.org and www.x.org", "ftp://x.org and www.x.org"},
      {"address in link text stays", "[https://x.org](/a)", "<a href=\"/a\">https://x.org</a>"},
      {"typography", "\"Hi\" -- it's... ---", "“Hi” – it’s… —"},
      {"escaping", "a < b & \"c\" > d", "a &lt; b &amp; “c” &gt; d"},
      {"bullet list", "- a\n- *b*", "<ul>\n<li>a</li>\n<li><em>b</em></li>\n</ul>\n"},
      {"ordered list", "3. a\n4. b", "<ol start=\"3\">\n<li>a</li>\n<li>b</li>\n</ol>\n"},
      {"loose list", "1. a\n\n2. b", "<ol>\n<li>a</li>\n<li>b</li>\n</ol>\n"},
      {"nested list", "- a\n  - b", "<ul>\n<li>a<ul>\n<li>b</li>\n</ul>\n</li>\n</ul>\n"},
  };
  for (const auto& c : cases) {
    auto got = Simple(c.in);
    ASSERT_TRUE(got) << c.name << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.name << ": " << c.in;
  }
}

TEST(Simple, OtherConstructsAreText) {
  // Inline markup inside these blocks still works: "## *big*" keeps its hashes and gets its <em>.
  // Indented code loses its indentation and becomes ordinary lines. Lists are still built, so a ">
  // " or "# " within an item turns into text of that item, but "- - -" is a thematic break and not
  // three nested lists.
  const Case cases[] = {
      {"heading", "# Title", "# Title"},
      {"heading with emphasis", "## *big*", "## <em>big</em>"},
      {"heading after a line", "text\n# head", "text<br />\n# head"},
      {"underlined heading", "Title\n=====", "Title<br />\n====="},
      // The escaped first hyphen stays a hyphen; the rest becomes a dash.
      {"dash underline", "Title\n---\n\nmore", "Title<br />\n-–more"},
      {"block quote", "> quoted\n> more", "&gt; quoted<br />\n&gt; more"},
      {"nested block quote", "> > # deep", "&gt; &gt; # deep"},
      {"fenced code", "```\ncode *x*\n```", "```<br />\ncode <em>x</em><br />\n```"},
      {"tilde fence", "~~~\ncode\n~~~", "~~~<br />\ncode<br />\n~~~"},
      {"code span", "a `b` c", "a `b` c"},
      {"escaped backtick", "a \\`b\\` c", "a `b` c"},
      {"indented code", "    code\n    more", "code<br />\nmore"},
      {"indented code after a blank line", "a\n\n    code\n\n    more", "acodemore"},
      {"thematic break", "a\n\n***\n\nb", "a***b"},
      {"raw html", "<b>bold</b> <script>x</script>", "&lt;b&gt;bold&lt;/b&gt; &lt;script&gt;x&lt;/script&gt;"},
      {"html block", "<div>\n*x*\n</div>", "&lt;div&gt;<br />\n<em>x</em><br />\n&lt;/div&gt;"},
      {"heading in a list", "- # a\n- > b", "<ul>\n<li># a</li>\n<li>&gt; b</li>\n</ul>\n"},
      {"code in a list", "- a\n\n      code", "<ul>\n<li>acode</li>\n</ul>\n"},
      {"table is text", "| a | b |\n|---|---|", "| a | b |<br />\n|—|—|"},
      {"strikethrough is text", "~~gone~~", "~~gone~~"},
      {"thematic break of list markers", "- - -", "- - -"},
      {"quote marker continues a list item lazily", "- a\n> b", "<ul>\n<li>a<br />\n&gt; b</li>\n</ul>\n"},
      {"quote inside a list item", "- > q\n  > r", "<ul>\n<li>&gt; q<br />\n&gt; r</li>\n</ul>\n"},
      {"underline inside a list item", "- a\n  ===", "<ul>\n<li>a<br />\n===</li>\n</ul>\n"},
      {"code right after a marker", "-     code", "<ul>\n<li>code</li>\n</ul>\n"},
      {"code after a marker and a paragraph", "a\n-      - b", "a<ul>\n<li><ul>\n<li>b</li>\n</ul>\n</li>\n</ul>\n"},
      {"deeper code", "        code", "code"},
      {"fence inside a paragraph", "a\n~~~\nb", "a<br />\n~~~<br />\nb"},
      {"tag alone on a line", "<span>\n*x*", "&lt;span&gt;<br />\n<em>x</em>"},
      {"comment", "<!-- *x* -->", "&lt;!– <em>x</em> –&gt;"},
  };
  for (const auto& c : cases) {
    auto got = Simple(c.in);
    ASSERT_TRUE(got) << c.name << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.name << ": " << c.in;
  }
}

TEST(Simple, ManyBlocks) {
  // Every line a construct of its own; the rewrite handles them together.
  std::string in, want;
  // No blank line separates the 4000 lines, so they form one paragraph with 3999 breaks: none
  // follows the last line, although the input ends in a line feed.
  for (int i = 0; i < 2000; ++i) {
    in += "# h\n> q\n";
    want += "# h<br />\n&gt; q";
    if (i < 1999) want += "<br />\n";
  }
  auto got = Simple(in);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, want);
}

// Inputs on which a parse per rewritten block, a backtracking pattern, a
// walk up from every text node or the parser's own check of every open list
// item on every line would take time growing with the square of the input,
// or overflow the stack.
TEST(Simple, LargeInputs) {
  auto repeat = [](std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string url = "https://x.org/" + repeat("a", 1'000'000);
  // Markers down to this depth become lists; the other 50000 - depth stay in the text as "- ", so
  // the nesting of the output is bounded however long the input is.
  const size_t depth = kMaxListDepth;
  // The 25000 "y" lines aren't indented and still belong to the innermost item, as lazy lines of
  // its paragraph, so the closing tags come after them. The host of a million letters has no dot,
  // so it is no address and must come back unchanged.
  const struct {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"quoted lines", repeat("> a quoted line\n", 6000),
       repeat("&gt; a quoted line<br />\n", 5999) + "&gt; a quoted line"},
      {"nested quote markers", repeat("> ", 50'000) + "x", repeat("&gt; ", 50'000) + "x"},
      {"nested list markers", repeat("- ", 50'000) + "x",
       repeat("<ul>\n<li>", depth) + repeat("- ", 50'000 - depth) + "x" + repeat("</li>\n</ul>\n", depth)},
      {"lines after deeply nested items", repeat("- ", 50'000) + "x\n" + repeat("y\n", 25'000),
       repeat("<ul>\n<li>", depth) + repeat("- ", 50'000 - depth) + "x" + repeat("<br />\ny", 25'000) +
           repeat("</li>\n</ul>\n", depth)},
      {"nested emphasis", repeat("**a ", 15'000) + repeat("b**", 15'000),
       repeat("<strong>a ", 15'000) + repeat("b</strong>", 15'000)},
      {"long address", url, "<a href=\"" + url + "\">" + url + "</a>"},
      {"long host without a domain", "http://" + repeat("a", 1'000'000), "http://" + repeat("a", 1'000'000)},
  };
  for (const auto& c : cases) {
    auto got = Simple(c.in);
    ASSERT_TRUE(got) << c.name << ": " << got.error().text();
    // Reports sizes only; EXPECT_EQ would print the texts, and some are over a million bytes long.
    EXPECT_TRUE(*got == c.want) << c.name << ": got " << got->size() << " bytes, want " << c.want.size();
  }
}

TEST(Simple, SanitisedOutputKeepsTheMarkup) {
  // Simple has already escaped the <img>, so the sanitiser gets it as text and passes it on. What
  // it does change is the markup Simple made: the link gains a rel and <br /> becomes <br>.
  auto got = Simple("*Photo* by [Ann](https://ann.example/)\nline <img src=x onerror=alert(1)>");
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(sanitize::Sanitize(*got),
            "<em>Photo</em> by <a href=\"https://ann.example/\" rel=\"nofollow\">Ann</a><br>\n"
            "line &lt;img src=x onerror=alert(1)&gt;");
}

// The limit counts the characters of words without the blanks: "alpha beta" has 9 and fits in 9. A
// word that would go past it is left out whole and an ellipsis ends the teaser, so a first word of
// 13 letters with limit 5 leaves just the ellipsis. Words that are kept have a blank before them,
// the first one too.
TEST(Teaser, Words) {
  // "aa *bb*cc" shows that a word is measured across markup: 2 + 4 is over 5, so "bbcc" goes as a
  // whole, though "bb" alone would have fitted. Characters are code points, so "äöü" counts 3 and
  // not its 6 bytes.
  struct TeaserCase {
    const char* name;
    const char* in;
    int limit;
    const char* want;
  } cases[] = {
      {"short text", "alpha beta\n\ngamma", 100, " alpha beta gamma"},
      {"cut", "alpha beta gamma", 10, " alpha beta\u2026"},
      {"exact fit", "alpha beta", 9, " alpha beta"},
      {"first word too long", "extraordinary words", 5, "\u2026"},
      {"heading only", "# Title\n\n## More", 100, ""},
      {"empty", "", 10, ""},
      {"inline content counts", "*em* [link](/x) ![img desc](/y) `code`", 100, " em link img desc code"},
      {"autolink and html give nothing", "a <https://x.org> <b>b</b>", 100, " a b"},
      {"code block gives nothing", "```\ncode\n```\n\nword", 100, " word"},
      {"tight list gives nothing", "- one\n- two\n\nafter", 100, " after"},
      {"loose list counts", "- one\n\n- two", 100, " one two"},
      {"block quote counts", "> quoted", 100, " quoted"},
      {"code points", "äöü ß", 3, " äöü\u2026"},
      {"references decoded", "Tom &amp; Jerry \\*", 100, " Tom & Jerry *"},
      {"line ends split words", "a\nb", 100, " a b"},
      {"hard line break splits words", "a\\\nb", 100, " a b"},
      {"break tag splits words", "a<br>b", 100, " a b"},
      {"markup inside a word keeps it whole", "The whole set, in _pink_.", 100, " The whole set, in pink."},
      {"markup joins pieces", "**bold**ly (*sic*) [go](/x)!", 100, " boldly (sic) go!"},
      {"word joined by markup counts whole", "aa *bb*cc", 5, " aa\u2026"},
      {"paragraphs split words", "*one*\n\n*two*", 100, " one two"},
  };
  for (const auto& c : cases) {
    auto got = Teaser(c.in, c.limit);
    ASSERT_TRUE(got) << c.name << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.name << ": " << c.in;
  }
}

TEST(Teaser, DefaultLimit) {
  std::string words;
  for (int i = 0; i < 60; ++i) words += "abcde ";  // 60 words of 5 characters
  // Zero and a negative limit must both give the default of 250.
  for (int limit : {0, -3}) {
    auto got = Teaser(words, limit);
    ASSERT_TRUE(got) << got.error().text();
    std::string want;
    // 50 * 5 is exactly 250, so the 51st word is the first left out. If blanks counted, six
    // characters a word would leave room for only 41.
    for (int i = 0; i < 50; ++i) want += " abcde";  // 250 characters
    EXPECT_EQ(*got, want + "\u2026") << limit;
  }
}

}  // namespace
}  // namespace mark::simple
