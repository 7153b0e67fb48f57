#include "render/robots.h"

#include "render/sitemap.h"
#include "util/strings.h"

namespace render {

namespace {

// Whether a line of text is a Sitemap record. Field names of the robots
// format are matched without regard to case.
bool NamesSitemap(std::string_view text) {
  constexpr std::string_view kField = "sitemap:";
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    line = util::TrimSpace(line);
    if (line.size() >= kField.size() && util::ToLower(line.substr(0, kField.size())) == kField) return true;
  }
  return false;
}

}  // namespace

std::string RobotsText(std::string_view text, const stor::site::Site& site) {
  std::string out(text);
  if (!HasSitemap(site) || NamesSitemap(text)) return out;
  // A record of its own, apart from the owner's last group.
  if (!out.empty() && out.back() != '\n') out += '\n';
  if (!out.empty() && !out.ends_with("\n\n")) out += '\n';
  out += "Sitemap: " + site.URL + std::string(kSitemapLink) + "\n";
  return out;
}

}  // namespace render
