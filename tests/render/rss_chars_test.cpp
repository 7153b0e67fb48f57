// RSS documents stay well-formed XML whatever the owner typed: hostile
// names, bodies and settings go through a real pass (the body through the
// Markdown conversion and the theme) or straight into the document's
// records, and a conforming parser reads the result. The encoder escapes
// markup; characters XML 1.0 does not allow at all must not reach the
// document.
#include <expat.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "render/fixture.h"
#include "render/filepath.h"
#include "render/rss.h"
#include "render/rssxml.h"

namespace render {
namespace {

using stor::post::Post;

// Empty when text is well-formed XML; else the parser's complaint.
std::string NotWellFormed(const std::string& text) {
  XML_Parser p = XML_ParserCreate("UTF-8");
  std::string why;
  if (XML_Parse(p, text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK) {
    why = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " +
          std::to_string(XML_GetCurrentLineNumber(p));
  }
  XML_ParserFree(p);
  return why;
}

class RSSCharsTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    LoadZebra();
  }
};

TEST_F(RSSCharsTest, HostileTextsLeaveTheDocumentWellFormed) {
  struct Case {
    const char* name;
    std::string text;   // the post's name, creator and tag, the feed's name and the site's creator
    std::string body;   // the post's Markdown
    std::string shown;  // what the item's title holds
  };
  const std::vector<Case> cases = {
      {"character references of controls in the body", "Refs", "a &#01; b &#11; c &#27; d &#x8; e", "Refs"},
      {"raw controls", std::string("a\x01") + "b\x0c" + "c\x1b" + "d", "x\x01y\x0cz", "abcd"},
      {"a NUL byte", std::string("a\0b", 3), std::string("c\0d", 3), "ab"},
      {"non-characters", "a\uFFFEb\uFFFFc", "&#xFFFE; &#xFFFF; \uFFFE", "abc"},
      {"what XML allows stays", "tab\there \u00e9 \U0001F308 <&>", "line\nbreak ]]> end", "tab\there \u00e9 \U0001F308 <&>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto site = site_;
    site.DefaultCreator = c.text;
    site.DefaultCopyright = c.text;
    auto feed = SaveFeed(c.text, "");
    auto tag = SaveTag(c.text);
    SavePost(c.text, [&](Post& p) {
      InFeed(p, feed);
      p.Body = c.body;
      p.Creator = c.text;
      p.Tags = {tag};
      p.Pub = HoursAgo(1);
    });

    Env env{*db_, site, theme_, cache_, dest_};
    ASSERT_TRUE(WriteRSS(env, *feed.RSS()));
    const std::string doc = testutil::ReadFile(FilePath(dest_, *feed.RSS()));
    ASSERT_FALSE(doc.empty());
    EXPECT_EQ(NotWellFormed(doc), "") << doc;

    pugi::xml_document parsed;
    ASSERT_TRUE(parsed.load_string(doc.c_str()));
    pugi::xml_node item = parsed.child("rss").child("channel").child("item");
    EXPECT_EQ(std::string(item.child_value("title")), c.shown);
    EXPECT_EQ(std::string(item.child_value("category")), c.shown);
    EXPECT_EQ(std::string(parsed.child("rss").child("channel").child_value("title")), c.shown);
  }
}

// Every text and attribute of the records, including bytes that are not
// UTF-8 (the database does not hand those out, but the records take any).
TEST(RSSChars, EveryFieldOfTheRecordsIsReduced) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"controls", std::string("a\x01" "b\x0c" "\0" "c\x1f", 7), "abc"},
      {"non-characters", "a\uFFFEb\uFFFF", "ab"},
      {"bytes that are not UTF-8", "a\xff" "b\xe2\x82" "c\xed\xa0\x80" "d\xc0\xaf",
       "a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFD\uFFFDd\uFFFD\uFFFD"},
      {"a sequence cut at the end", "ab\xf0\x9f\x8c", "ab\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RSSFeed doc;
    for (std::string* f : {&doc.Title, &doc.Link, &doc.Description, &doc.Language, &doc.Copyright,
                           &doc.ManagingEditor, &doc.WebMaster, &doc.PubDate, &doc.LastBuildDate, &doc.Category,
                           &doc.Generator, &doc.Docs, &doc.Self.Href, &doc.Self.Rel, &doc.Self.Type}) {
      *f = c.text;
    }
    doc.Image = RSSImage{c.text, c.text, c.text, 1, 1};
    RSSItem it{c.text, c.text, c.text, c.text, {c.text, c.text}, c.text, RSSEnclosure{1, c.text, c.text},
               RSSGuid{c.text, c.text}};
    doc.Items.push_back(it);

    const std::string xml = doc.Marshal();
    EXPECT_EQ(NotWellFormed(xml), "") << xml;
    pugi::xml_document parsed;
    ASSERT_TRUE(parsed.load_string(xml.c_str()));
    pugi::xml_node ch = parsed.child("rss").child("channel");
    EXPECT_EQ(std::string(ch.child_value("title")), c.shown);
    EXPECT_EQ(std::string(ch.child("atom:link").attribute("href").value()), c.shown);
    EXPECT_EQ(std::string(ch.child("item").child_value("description")), c.shown);
    EXPECT_EQ(std::string(ch.child("item").child("enclosure").attribute("url").value()), c.shown);
    EXPECT_EQ(std::string(ch.child("item").child("guid").attribute("isPermaLink").value()), c.shown);
  }
}

}  // namespace
}  // namespace render
