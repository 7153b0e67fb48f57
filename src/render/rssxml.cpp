/*
 * Builds the document as a pugixml tree and serialises it to a string. Marshal appends the
 * channel's elements in output order, then the image and the items, through small helpers that
 * filter the records' strings with util::XMLChars and skip optional values when empty or zero.
 * pugixml escapes markup characters on saving, so the helpers take raw text.
 */
#include "render/rssxml.h"

#include <pugixml.hpp>

#include "util/xmlchars.h"

namespace render {

namespace {

constexpr const char* kContentNS = "http://purl.org/rss/1.0/modules/content/";
constexpr const char* kAtomNS = "http://www.w3.org/2005/Atom";

// Adds the element even when no text is left after filtering, so required elements such as title
// are present in each document.
void Text(pugi::xml_node parent, const char* name, const std::string& value) {
  pugi::xml_node e = parent.append_child(name);
  const std::string text = util::XMLChars(value);
  if (!text.empty()) e.append_child(pugi::node_pcdata).set_value(text.data(), text.size());
}

// Tests the raw value: one holding nothing but a control character passes, and Text then writes an
// empty element.
void TextOmitEmpty(pugi::xml_node parent, const char* name, const std::string& value) {
  if (!value.empty()) Text(parent, name, value);
}

void NumberOmitZero(pugi::xml_node parent, const char* name, long long value) {
  if (value != 0) Text(parent, name, std::to_string(value));
}

// c_str() loses nothing, as the filter has already removed any NUL that would end the value early.
void Attr(pugi::xml_node e, const char* name, const std::string& value) {
  e.append_attribute(name).set_value(util::XMLChars(value).c_str());
}

void AttrOmitEmpty(pugi::xml_node e, const char* name, const std::string& value) {
  if (!value.empty()) Attr(e, name, value);
}

void AppendImage(pugi::xml_node channel, const RSSImage& im) {
  pugi::xml_node e = channel.append_child("image");
  Text(e, "url", im.URL);
  Text(e, "title", im.Title);
  Text(e, "link", im.Link);
  NumberOmitZero(e, "width", im.Width);
  NumberOmitZero(e, "height", im.Height);
}

void AppendItem(pugi::xml_node channel, const RSSItem& it) {
  pugi::xml_node e = channel.append_child("item");
  Text(e, "title", it.Title);
  Text(e, "link", it.Link);
  TextOmitEmpty(e, "author", it.Author);
  TextOmitEmpty(e, "pubDate", it.PubDate);
  for (const std::string& c : it.Category) Text(e, "category", c);
  const std::string html = util::XMLChars(it.Description);
  // CDATA keeps the HTML's tags literal; a text node would have them escaped.
  e.append_child("description").append_child(pugi::node_cdata).set_value(html.data(), html.size());
  if (it.Enclosure) {
    pugi::xml_node enc = e.append_child("enclosure");
    // A length of 0 is still written, unlike the image's width and height.
    enc.append_attribute("length").set_value(static_cast<long long>(it.Enclosure->Length));
    Attr(enc, "type", it.Enclosure->Type);
    Attr(enc, "url", it.Enclosure->URL);
  }
  pugi::xml_node guid = e.append_child("guid");
  AttrOmitEmpty(guid, "isPermaLink", it.GUID.IsPermaLink);
  if (const std::string text = util::XMLChars(it.GUID.Value); !text.empty()) {
    guid.append_child(pugi::node_pcdata).set_value(text.data(), text.size());
  }
}

// pugixml may hand over the output in several pieces, so each call appends.
class StringWriter : public pugi::xml_writer {
 public:
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

}  // namespace

std::string RSSFeed::Marshal() const {
  pugi::xml_document doc;
  pugi::xml_node rss = doc.append_child("rss");
  rss.append_attribute("version").set_value("2.0");
  rss.append_attribute("xmlns:content").set_value(kContentNS);
  // Declares the prefix of atom:link below; pugixml treats names as plain text and would not add
  // it.
  rss.append_attribute("xmlns:atom").set_value(kAtomNS);

  pugi::xml_node ch = rss.append_child("channel");
  Text(ch, "title", Title);
  Text(ch, "link", Link);
  Text(ch, "description", Description);
  TextOmitEmpty(ch, "language", Language);
  TextOmitEmpty(ch, "copyright", Copyright);
  TextOmitEmpty(ch, "managingEditor", ManagingEditor);
  TextOmitEmpty(ch, "webMaster", WebMaster);
  TextOmitEmpty(ch, "pubDate", PubDate);
  TextOmitEmpty(ch, "lastBuildDate", LastBuildDate);
  TextOmitEmpty(ch, "category", Category);
  TextOmitEmpty(ch, "generator", Generator);
  TextOmitEmpty(ch, "docs", Docs);
  NumberOmitZero(ch, "ttl", TTL);
  pugi::xml_node self = ch.append_child("atom:link");
  Attr(self, "href", Self.Href);
  AttrOmitEmpty(self, "rel", Self.Rel);
  AttrOmitEmpty(self, "type", Self.Type);
  if (Image) AppendImage(ch, *Image);
  for (const RSSItem& it : Items) AppendItem(ch, it);

  StringWriter w;
  // Without format_no_declaration pugixml would put an XML declaration first.
  doc.save(w, "  ", pugi::format_indent | pugi::format_no_declaration | pugi::format_no_empty_element_tags,
           pugi::encoding_utf8);
  // A member of a local is not moved implicitly on return; without std::move the whole text would
  // be copied.
  return std::move(w.out);
}

}  // namespace render
