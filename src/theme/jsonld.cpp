/*
 * Builds a post's structured data as a JSON tree and turns it into text at the very end.
 * PostJSONLD fills the work's object key by key, adding optional keys only under their conditions,
 * and places it in a graph array, alone or after the site and its owner. Both returns pass through
 * ScriptSafe.
 */
#include "theme/jsonld.h"

#include <nlohmann/json.hpp>

#include "funcs/mark/mark.h"
#include "funcs/time/time.h"

namespace theme {

namespace {

using nlohmann::json;

bool IsHome(const stor::post::Post& p) { return p.Link == "/" || p.Link == "/index.html" || p.Link == "/index.htm"; }

json Person(const std::string& name) { return {{"@type", "Person"}, {"name", name}}; }

// The kind of work the post is, by its medium.
const char* Type(const stor::post::Post& p) {
  // The first match wins, so a recording with a cover picture is typed by the recording; the
  // picture still appears under image and thumbnailUrl.
  if (p.AV.HasVid() || p.HasEmbed()) return "VideoObject";
  if (p.AV.HasAud()) return "AudioObject";
  if (p.Img.HasImg()) return "VisualArtwork";
  return "CreativeWork";
}

// JSON as a script element may hold it. The structure of JSON has none of
// these characters; inside strings their escapes mean the same.
std::string ScriptSafe(const json& j) {
  // Invalid UTF-8 becomes the replacement character; the library's default handler would throw
  // instead. The -1 keeps the output on one line.
  const std::string text = j.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out += c;
  }
  return out;
}

}  // namespace

std::string PostJSONLD(const stor::site::Site& site, const stor::post::Post& p) {
  // Addresses are the site's URL directly followed by a path. The home page part adds "/" itself,
  // so URL is expected to end without one.
  const std::string url = site.URL + p.Canonical()->Path();
  const std::string creator = funcs::mark::Plain(p.Creator);
  const std::string copyright = funcs::mark::Plain(p.Copyright);
  json work = {{"@type", Type(p)}, {"name", p.Name}, {"url", url}};
  if (!creator.empty()) {
    work["creator"] = Person(creator);
    work["copyrightHolder"] = Person(creator);
  }
  if (!copyright.empty()) work["copyrightNotice"] = copyright;
  work["creditText"] = creator.empty() ? site.Title : creator;
  if (p.Pub.IsSet()) {
    const std::string date = funcs::time::Format(p.Pub.Time, funcs::time::Layout::RFC3339);
    work["datePublished"] = date;
    // RFC 3339 dates begin with a four-digit year: "2024-05-01T10:00:00Z" gives 2024.
    work["copyrightYear"] = std::stoi(date.substr(0, 4));
    if (p.AV.HasVid()) work["uploadDate"] = date;
  }
  if (!site.License.empty()) work["license"] = site.License;
  if (!site.AcquireLicense.empty()) work["acquireLicensePage"] = site.AcquireLicense;
  if (p.Img.HasImg()) {
    // Address, width and height all come from this one view, so the size matches the picture
    // named.
    const auto shown = p.IsCensored() ? p.Img.Censor() : p.Img.Large();
    json image = {{"@type", "ImageObject"},
                  {"url", site.URL + shown->Path()},
                  {"width", shown->Meta().X},
                  {"height", shown->Meta().Y}};
    if (!p.IsCensored() && !p.Img.Alt.empty()) image["caption"] = p.Img.Alt;
    work["image"] = image;
    if (p.AV.HasAV() || p.HasEmbed()) work["thumbnailUrl"] = site.URL + shown->Path();
  }
  if (p.AV.HasAV()) {
    // An embed without a recording of its own has no file to name here.
    work["contentUrl"] = site.URL + p.AV.FileLink()->Path();
    work["encodingFormat"] = p.AV.Mime;
  }
  if (!IsHome(p)) return ScriptSafe(json{{"@context", "https://schema.org"}, {"@graph", json::array({work})}});

  const std::string owner_name = funcs::mark::Plain(site.DefaultCreator);
  json owner = Person(owner_name.empty() ? site.Title : owner_name);
  owner["url"] = site.URL + "/";
  json website = {{"@type", "WebSite"}, {"name", site.Title}, {"url", site.URL + "/"}, {"inLanguage", site.Lang}};
  if (!site.Desc.empty()) website["description"] = site.Desc;
  // This stores a copy of owner, so its url has to be set before.
  website["publisher"] = owner;
  return ScriptSafe(json{{"@context", "https://schema.org"}, {"@graph", json::array({website, owner, work})}});
}

}  // namespace theme
