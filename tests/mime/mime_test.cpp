/*
 * Checks the mapping between file extensions and media types in both directions, first through the
 * free functions and then through a Registry filled by hand. TypeByExt gives one type for an
 * extension, while ExtsByType gives a list for a type, and the two are not exact inverses. Ext
 * picks the single extension used to name a file, and a loop ties that choice back to TypeByExt.
 * PathExt is checked apart, as the step that cuts an extension out of a path.
 */
#include "mime/mime.h"

#include <gtest/gtest.h>

namespace mime {
namespace {

using Exts = std::vector<std::string>;

TEST(Mime, TypeByExt) {
  struct Case {
    const char* ext;
    const char* want;
  } cases[] = {
      {".JPG", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".vtt", "text/vtt; charset=utf-8"},
      {".ico", "image/x-icon"},  // the later registration wins
      {".oga", "audio/ogg"},
      {".opus", "audio/ogg"},
      {".m4a", "audio/x-mp4a"},
      {".m4v", "video/x-mp4v"},
      {".ass", "text/x-ssa; charset=utf-8"},
      {".SSA", "text/x-ssa; charset=utf-8"},
      {".srt", "application/x-subrip"},
      {".dfxp", "application/ttml+xml"},
      {".Mp4", "video/mp4"},
      {".heic", "image/heic"},
      {".jxl", "image/jxl"},
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".wasm", "application/wasm"},
      {".xyz", ""},
      {".txt", "text/plain; charset=utf-8"},  // common types beyond the tables
      {".MD", "text/markdown; charset=utf-8"},
      {"jpg", ""},   // the leading dot is part of the key
      {"", ""},
      {".", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TypeByExt(c.ext), c.want) << c.ext;
}

// The lists are compared in order, so .htm has to come before .html. The extension .oga appears
// under audio/ogg, audio/opus and audio/oga, although TypeByExt answers only audio/ogg for it.
TEST(Mime, ExtsByTypeIgnoresParametersAndCase) {
  struct Case {
    const char* type;
    Exts want;
  } cases[] = {
      {"text/html", {".htm", ".html"}},
      {"text/html; charset=utf-8", {".htm", ".html"}},
      {"image/jpeg", {".jpeg", ".jpg"}},
      {"audio/ogg", {".oga", ".ogg", ".opus"}},
      // Replaced registrations keep the extension in their own set.
      {"audio/opus", {".oga"}},
      {"audio/oga", {".oga"}},
      {"image/ico", {".ico"}},
      {"image/x-icon", {".ico"}},
      {"Text/X-SSA; charset=utf-8", {".ass", ".ssa"}},
      {"application/ttml+xml", {".dfxp", ".ttml"}},
      {"application/octet-stream", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtsByType(c.type), c.want) << c.type;
}

// Ext is not simply the head of the ExtsByType list: image/jpeg gives .jpg although that list
// starts with .jpeg. Blanks around the type are dropped along with its parameters.
TEST(Mime, Ext) {
  struct Case {
    const char* type;
    const char* want;
  } cases[] = {
      {"image/JPEG; q=1", ".jpg"},
      {" Text/VTT ; charset=utf-8", ".vtt"},
      {"audio/opus", ".oga"},
      {"audio/ogg", ".oga"},
      {"audio/mpeg", ".mp3"},
      {"image/x-icon", ".ico"},
      {"text/x-ssa", ".ass"},
      {"video/x-m4v", ".m4v"},
      {"application/x-subrip", ".srt"},
      // Types outside the fixed table take their first registered extension.
      {"text/html", ".htm"},
      {"TEXT/JAVASCRIPT", ".js"},
      {"image/svg+xml", ".svg"},
      {"application/octet-stream", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Ext(c.type), c.want) << c.type;
}

// The extension may change on the way round but the type may not: .opus gives audio/ogg, which
// names files .oga, which reads back as audio/ogg.
TEST(Mime, EveryRegisteredTypeNamesFilesThatReadBackAsIt) {
  const char* exts[] = {".ass",  ".avif", ".css",  ".dfxp", ".gif",  ".heic", ".heif", ".htm",
                        ".html", ".ico",  ".jpeg", ".jpg",  ".js",   ".json", ".jxl",  ".m4a",
                        ".m4v",  ".mjs",  ".mp3",  ".mp4",  ".oga",  ".ogg",  ".ogv",  ".opus",
                        ".pdf",  ".png",  ".srt",  ".ssa",  ".svg",  ".ttml", ".vtt",  ".wasm",
                        ".webm", ".webp", ".xml"};
  for (const char* ext : exts) {
    const std::string type = TypeByExt(ext);
    // An empty type has to stop the test here, because Ext("") and TypeByExt("") are both empty
    // and the comparison below would pass without proving anything.
    ASSERT_FALSE(type.empty()) << ext;
    const std::string named = Ext(type);
    EXPECT_EQ(TypeByExt(named), type) << ext << " -> " << type << " -> " << named;
  }
}

TEST(Mime, RegistryAdd) {
  Registry r;
  ASSERT_TRUE(r.Add(".Sub", "text/x-sub"));
  // The extension was added as .Sub and is found as .sub. A text type without a charset gains
  // utf-8, while the next pair shows that a charset already given is kept.
  EXPECT_EQ(r.TypeByExt(".sub"), "text/x-sub; charset=utf-8");
  ASSERT_TRUE(r.Add(".txt", "text/plain; charset=iso-8859-1"));
  EXPECT_EQ(r.TypeByExt(".TXT"), "text/plain; charset=iso-8859-1");
  ASSERT_TRUE(r.Add(".a", "Audio/X-One"));
  // Adding .a again replaces the type that TypeByExt reports, yet both types go on listing .a.
  ASSERT_TRUE(r.Add(".a", "audio/x-two"));
  EXPECT_EQ(r.TypeByExt(".a"), "audio/x-two");
  EXPECT_EQ(r.ExtsByType("audio/x-one"), Exts{".a"});
  EXPECT_EQ(r.ExtsByType("audio/x-two"), Exts{".a"});
  EXPECT_EQ(r.ExtsByType("text/x-sub"), Exts{".sub"});

  struct Bad {
    const char* ext;
    const char* type;
    const char* want;
  } bad[] = {
      {"xyz", "image/xyz", "extension \"xyz\" has no leading dot"},
      {"", "image/xyz", "extension \"\" has no leading dot"},
      {".xyz", "", "invalid media type \"\""},
      {".xyz", "image", "invalid media type \"image\""},
      {".xyz", "image/", "invalid media type \"image/\""},
      {".xyz", "im age/xyz", "invalid media type \"im age/xyz\""},
      {".xyz", "image/x/y", "invalid media type \"image/x/y\""},
  };
  for (const auto& b : bad) {
    auto st = r.Add(b.ext, b.type);
    ASSERT_FALSE(st) << b.ext << " " << b.type;
    EXPECT_EQ(st.error().text(), b.want);
  }
  // The rows with a broken type use .xyz, so an Add that stored the extension before checking the
  // type would show up here.
  EXPECT_EQ(r.TypeByExt(".xyz"), "");
}

// The extension starts at the last dot of the last path element and keeps its case. In /a.b/c the
// dot belongs to a folder, so the result is empty.
TEST(Mime, PathExt) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"/robots.txt", ".txt"}, {"/a/b.tar.gz", ".gz"}, {"/a.b/c", ""},     {"/x.", "."},
      {"/.hidden", ".hidden"}, {"photo.JPG", ".JPG"},  {"/-/ABCD", ""},    {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PathExt(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace mime
