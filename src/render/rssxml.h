// RSS 2.0 documents: the records of one document and their XML form.
//
// The XML form has no declaration, indents each element on its own line by
// two blanks per level, writes elements without content as a start and an
// end tag, and puts each item's description in a CDATA section (split in
// two where the text holds "]]>"). Elements whose value is empty or zero
// are left out where the records say so. Every text and attribute value is
// reduced to the characters XML 1.0 allows (controls other than tab, line
// feed and carriage return, U+FFFE and U+FFFF are left out; bytes that are
// not well-formed UTF-8 become U+FFFD), so whatever the owner typed, the
// document stays well-formed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"

namespace render {

struct RSSImage {
  std::string URL;
  std::string Title;
  std::string Link;
  int Width = 0;   // omitted when 0
  int Height = 0;  // omitted when 0
};

struct RSSEnclosure {
  std::int64_t Length = 0;  // bytes
  std::string Type;         // media type
  std::string URL;
};

struct RSSGuid {
  std::string Value;
  std::string IsPermaLink;  // attribute isPermaLink, omitted when empty
};

struct RSSItem {
  std::string Title;
  std::string Link;
  std::string Author;                    // omitted when empty
  std::string PubDate;                   // omitted when empty
  std::vector<std::string> Category;     // one element each
  std::string Description;               // HTML, in CDATA
  std::optional<RSSEnclosure> Enclosure;
  RSSGuid GUID;
};

// The element atom:link; rel and type are omitted when empty.
struct RSSAtomLink {
  std::string Href;
  std::string Rel;
  std::string Type;
};

// The channel. Every member from Language to Docs is omitted when empty,
// TTL when 0; Image is written only when present.
struct RSSFeed {
  std::string Title;
  std::string Link;
  std::string Description;
  std::string Language;
  std::string Copyright;
  std::string ManagingEditor;
  std::string WebMaster;
  std::string PubDate;
  std::string LastBuildDate;
  std::string Category;
  std::string Generator;
  std::string Docs;
  int TTL = 0;
  RSSAtomLink Self;
  std::optional<RSSImage> Image;
  std::vector<RSSItem> Items;

  // The document: the element rss (version "2.0" and the namespaces of the
  // content module and of Atom) around the channel.
  std::string Marshal() const;
};

}  // namespace render
