/*
 * Checks the text KeepLinear returns and what cmark makes of it. Up to the bounds the text must
 * come back unchanged; past them, a backslash goes before each construct in excess; and the HTML
 * rendered from the result must stop nesting at the bound. Inputs are mostly built from the bound
 * constants, which puts the rows right at the edge.
 */
#include "mark/simple/linear.h"

#include <cmark-gfm.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "testutil/text.h"

namespace mark::simple {
namespace {

using testutil::Repeat;

std::string Render(const std::string& src) {
  // cmark returns a string it allocated and the caller must free, so it is copied into out first.
  char* html = cmark_markdown_to_html(src.data(), src.size(), CMARK_OPT_DEFAULT);
  std::string out(html);
  std::free(html);
  return out;
}

size_t Count(std::string_view s, std::string_view what) {
  size_t n = 0;
  // Moves on by one and not by the length of what, so overlapping finds count: "aa" is in "aaa"
  // twice. The strings searched for in these tests can't overlap themselves.
  for (size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Text within the bounds comes back as it was, so it renders as it did.
TEST(KeepLinear, WithinTheBoundsNothingChanges) {
  const size_t lists = kMaxMarkerColumn / 2;  // "- " takes two columns
  const struct {
    const char* name;
    std::string in;
  } cases[] = {
      {"ordinary text", "# Title\n\nSome *text* with a [link](/a) and ![an image](/b.webp \"t\").\n\n"
                        "> quoted\n> - listed\n\n1. one\n2. two\n    code\n\n```\n> - 1. \n```\n"},
      {"list markers up to the bound", Repeat("- ", lists) + "x\n" + Repeat("lazy\n", 100)},
      {"quote markers up to the bound", Repeat(">", kMaxMarkerColumn) + "x\n" + Repeat("lazy\n", 100)},
      {"lists nested by indentation up to the bound",
       [&] {
         std::string out;
         // The last marker starts at column 2 * (lists - 1), and its own two columns bring the
         // line to 2 * lists, the bound.
         for (size_t depth = 0; depth < lists; ++depth) out += std::string(2 * depth, ' ') + "- x\n";
         return out;
       }()},
      {"tabs count to the next multiple of four", Repeat("\t", kMaxMarkerColumn / 4 - 1) + "> x"},
      {"a long thematic break", Repeat("* ", 200) + "\n\n" + Repeat("- ", 200)},
      {"markers deep in a line of text", "text " + Repeat("- > ", 100)},
      {"open images up to the bound", Repeat("![", kMaxOpenImages) + Repeat("[a](b)", 100)},
      {"images closed on their lines", Repeat("![a *b* [c]](/d.webp)\n", 500)},
      {"images in code spans", Repeat("`![a](b)` ", 500)},
      {"open images in separate paragraphs", Repeat(Repeat("![", kMaxOpenImages) + "[a](b)\n\n", 3)},
      {"raw HTML openers up to the bound",
       Repeat("a <? ", kMaxRawOpeners) + Repeat("<!DOCTYPE ", kMaxRawOpeners) + Repeat("<![CDATA[ ", kMaxRawOpeners)},
      {"closed processing instructions count too, up to the bound", Repeat("a <?php b ?>\n", kMaxRawOpeners)},
      {"HTML blocks opened at line starts", Repeat("<?php\n> <!DOCTYPE html>\n- <![CDATA[\n", 200)},
      {"escaped openers", Repeat("\\<? \\![ ", 500)},
  };
  for (const auto& c : cases) {
    // Compared inside EXPECT_TRUE so that a failure names the row without printing two long texts.
    EXPECT_TRUE(KeepLinear(c.in) == c.in) << c.name;
    // When the text did change, this tells whether the page changes with it.
    EXPECT_EQ(Render(KeepLinear(c.in)), Render(c.in)) << c.name;
  }
}

// Beyond the bounds a backslash makes the construct text.
TEST(KeepLinear, BeyondTheBoundsConstructsBecomeText) {
  const size_t lists = kMaxMarkerColumn / 2;
  // These openers are never closed, so they use up the allowance and the next unclosed one is
  // escaped; a closed image such as ![b](c) after them stays as it is.
  const std::string images = Repeat("![", kMaxOpenImages);
  // Not at the start of a line, where they open HTML blocks.
  const std::string pis = "a " + Repeat("<? ", kMaxRawOpeners);
  // 43 ordered markers of three columns make 129 columns, and the 44th is the first to be escaped.
  // That count is written out, so it must be adapted by hand when kMaxMarkerColumn changes.
  // Columns start again on each line, which is why both lines of the two-line ">" row keep the
  // full number of markers.
  const struct {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"list marker past the bound", Repeat("- ", lists + 2) + "x", Repeat("- ", lists) + "\\- - x"},
      {"quote marker past the bound", Repeat(">", kMaxMarkerColumn + 1) + "x",
       Repeat(">", kMaxMarkerColumn) + "\\>x"},
      {"ordered marker past the bound", Repeat("1. ", 43) + "2) x", Repeat("1. ", 43) + "2\\) x"},
      {"indentation then a marker", std::string(kMaxMarkerColumn, ' ') + "- x\n  y",
       std::string(kMaxMarkerColumn, ' ') + "\\- x\n  y"},
      {"every line on its own", Repeat(Repeat(">", kMaxMarkerColumn + 1) + "\n", 2),
       Repeat(Repeat(">", kMaxMarkerColumn) + "\\>\n", 2)},
      {"open images past the bound", images + "![a\n![b](c)\n![", images + "!\\[a\n![b](c)\n!\\["},
      {"an image that a code span may close", images + "![`]`", images + "!\\[`]`"},
      {"an image that a link destination may close", images + "![[a](])", images + "!\\[[a](])"},
      {"processing instructions past the bound", pis + "<? <!A", pis + "\\<? <!A"},
      // "<![CDATA[" left as text holds an image opener too.
      {"every kind counts alone",
       "a " + Repeat("<!A ", kMaxRawOpeners + 1) + Repeat("<![CDATA[", kMaxRawOpeners + 1),
       "a " + Repeat("<!A ", kMaxRawOpeners) + "\\<!A " + Repeat("<![CDATA[", kMaxRawOpeners) + "\\<!\\[CDATA["},
      {"a blank line starts the count again", pis + "\n \n" + pis + "<?", pis + "\n \n" + pis + "\\<?"},
  };
  for (const auto& c : cases) EXPECT_EQ(KeepLinear(c.in), c.want) << c.name;
}

// The markers share one line, so each that still opens a block nests in the one before, and the
// number of opening tags is the depth. A tab after "-" moves to the next multiple of four, so half
// as many markers fit as with a blank. The last row counts what is left over: at two columns for
// each "> ", 1000 - kMaxMarkerColumn / 2 of them stay text.
TEST(KeepLinear, NestingStopsAtTheBound) {
  const struct {
    const char* name;
    std::string in;
    const char* element;
    size_t want;
  } cases[] = {
      {"block quotes", Repeat(">", 1000) + "x\nlazy", "<blockquote>", kMaxMarkerColumn},
      {"list items", Repeat("- ", 1000) + "x\nlazy", "<li>", kMaxMarkerColumn / 2},
      {"list items with tabs", Repeat("-\t", 1000) + "x\nlazy", "<li>", kMaxMarkerColumn / 4},
      {"markers past the bound are text", Repeat("> ", 1000) + "x", "&gt; ", 1000 - kMaxMarkerColumn / 2},
  };
  for (const auto& c : cases) {
    const std::string html = Render(KeepLinear(c.in));
    EXPECT_EQ(Count(html, c.element), c.want) << c.name;
  }
}

}  // namespace
}  // namespace mark::simple
