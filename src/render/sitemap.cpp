#include "render/sitemap.h"

#include <fmt/format.h>

#include <map>
#include <pugixml.hpp>

#include "funcs/time/time.h"
#include "render/filepath.h"
#include "render/output.h"
#include "util/xmlchars.h"

namespace render {

namespace {

constexpr const char* kNamespace = "http://www.sitemaps.org/schemas/sitemap/0.9";

// Bytes a URL's path carries as they are: the unreserved characters, the
// segment separator and the sub-delimiters other than the apostrophe, which
// the sitemap format wants escaped and a percent-encoding serves as well.
bool Plain(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~/!$&()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

// path as a URL's path. A link may hold blanks, "%" and any UTF-8, all of
// which name the file literally.
std::string EncodePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    if (Plain(c)) out.push_back(static_cast<char>(c));
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

// The path a visitor finds the item at, or "" when it is not listed.
std::string ListedPath(const stor::item::Item& item) {
  const stor::Table& tbl = item.Table();
  if (tbl == "post" || tbl == "feed" || tbl == "tag") return item.Canonical()->Path();
  if (tbl != "file" || !item.CheckLink() || !item.MimeType().starts_with("text/html")) return "";
  return item.Canonical()->Path();
}

class StringWriter : public pugi::xml_writer {
 public:
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

}  // namespace

std::string SitemapFile(const std::string& dest) { return CleanPath(dest + std::string(kSitemapLink)); }

bool HasSitemap(const stor::site::Site& site) { return !site.URL.empty(); }

bool MayList(const stor::Table& tbl) { return tbl == "post" || tbl == "feed" || tbl == "tag" || tbl == "file"; }

std::string SitemapXML(const std::string& site_url, const std::vector<stor::item::ItemPtr>& items) {
  // By address, so that every pass over the same items writes the same
  // bytes. Two items never share a page, but should they, the later change
  // is the one to report.
  std::map<std::string, stor::Time> urls;
  for (const auto& item : items) {
    const std::string path = ListedPath(*item);
    if (path.empty()) continue;
    // The URL setting is checked when saved, but an older database may hold
    // anything: nothing in it may make the document unreadable.
    auto [it, added] = urls.try_emplace(util::XMLChars(site_url) + EncodePath(path), item->Mod);
    if (!added && item->Mod.Unix() > it->second.Unix()) it->second = item->Mod;
  }

  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version").set_value("1.0");
  decl.append_attribute("encoding").set_value("UTF-8");
  pugi::xml_node set = doc.append_child("urlset");
  set.append_attribute("xmlns").set_value(kNamespace);
  for (const auto& [loc, mod] : urls) {
    pugi::xml_node url = set.append_child("url");
    url.append_child("loc").text().set(loc.c_str());
    url.append_child("lastmod").text().set(funcs::time::Format(mod, funcs::time::Layout::RFC3339).c_str());
  }
  StringWriter w;
  doc.save(w, "  ", pugi::format_indent | pugi::format_no_empty_element_tags, pugi::encoding_utf8);
  return std::move(w.out);
}

util::Status WriteSitemap(const Env& env) {
  auto items = TRY(util::Wrap(stor::item::FetchVisible(env.db), "could not list the pages for the sitemap"));
  return WriteOutput(SitemapFile(env.dest), SitemapXML(env.site.URL, items));
}

}  // namespace render
