// Putting a page together from the skeleton and the page's block
// definitions.
#include "theme/blocks.h"

#include <gtest/gtest.h>

namespace theme::blocks {
namespace {

// Split takes the line breaks around a definition along with it: title stood alone on its line, so
// that newline leaves Rest, and body loses the newline after its opening tag and the one before
// its closing tag.
TEST(Blocks, SplitKeepsTheTextAroundDefinitions) {
  auto f = Split("{{! page }}\n{{$title}}A {{Name}}{{/title}}\n<p>{{$body}}\n<b>x</b>\n{{/body}}</p>");
  ASSERT_TRUE(f) << f.error().text();
  EXPECT_EQ(f->Rest, "{{! page }}\n<p></p>");
  EXPECT_EQ(f->Blocks, (Defs{{"title", "A {{Name}}"}, {"body", "<b>x</b>"}}));
  // Comment tags and white space count as blank, but a comment that is not closed counts as text.
  EXPECT_FALSE(IsBlank(f->Rest));
  EXPECT_TRUE(IsBlank(" {{! a }}\n\t{{!b}}"));
  EXPECT_FALSE(IsBlank("{{! open"));
}

// A closing tag with another name does not close the open block, so the second case blames head
// and not title. An opening tag without a name is refused like one cut short.
TEST(Blocks, SplitRefusesBrokenDefinitions) {
  struct Case {
    const char* src;
    const char* err;
  } cases[] = {
      {"{{$head}}<meta>", "block head is not closed"},
      {"{{$head}}{{/title}}", "block head is not closed"},
      {"{{$head}}{{$title}}{{/title}}{{/head}}", "block title is inside block head"},
      {"{{$head}}a{{/head}}{{$head}}b{{/head}}", "block head is defined twice"},
      {"{{$head", "unclosed tag"},
      {"{{$}}", "unclosed tag"},
  };
  for (const auto& c : cases) {
    auto f = Split(c.src);
    ASSERT_FALSE(f) << c.src;
    EXPECT_EQ(f.error().text(), c.err) << c.src;
  }
}

TEST(Blocks, ComposeReplacesInclusions) {
  // loop includes itself, yet cases that do not reach it succeed, since a block is expanded when
  // an inclusion asks for it. title shows nesting: its inclusion of site becomes Ink, while the
  // Name tag stays.
  Defs defs{{"title", "{{Name}} | {{>site}}"}, {"site", "Ink"}, {"empty", ""}, {"loop", "{{>loop}}"}};
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"<title>{{>title}}</title>", "<title>{{Name}} | Ink</title>"},
      {"<title>{{> title }}</title>", "<title>{{Name}} | Ink</title>"},
      {"<a>\n  {{>empty}}\n<b>", "<a>\n<b>"},          // an empty block alone on its line
      {"<a>{{>empty}}\n<b>", "<a>\n<b>"},              // not alone: the line stays
      {"{{>site}}{{{Body}}}{{#x}}{{/x}}", "Ink{{{Body}}}{{#x}}{{/x}}"},  // other tags are the engine's
  };
  for (const auto& c : cases) {
    auto got = Compose(c.text, defs);
    ASSERT_TRUE(got) << c.text << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.text;
  }
  struct Bad {
    const char* text;
    const char* err;
  } bad[] = {
      {"{{>sidebar}}", "no block named sidebar"},
      {"{{>loop}}", "blocks nested too deep at loop"},
      {"{{>title", "unclosed tag"},
  };
  for (const auto& c : bad) {
    auto got = Compose(c.text, defs);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().text(), c.err) << c.text;
  }
}

}  // namespace
}  // namespace theme::blocks
