#include "render/reserve.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "render/output.h"

namespace render {

namespace {

constexpr std::string_view kTDMRep = ".well-known/tdmrep.json";
constexpr std::string_view kHeaders = "_headers";
constexpr std::string_view kHtAccess = ".htaccess";

std::string Join(const std::string& dest, std::string_view rel) {
  std::string out = dest == "." ? "" : dest;
  if (dest != "." && dest != "/") out += '/';
  out += rel;
  return out;
}

// The policy goes into header values and an Apache directive: a value
// holding a control character or a double quote (which the settings'
// URL check does not exclude) is left out rather than let it break the
// line it stands on.
bool HeaderSafe(std::string_view v) {
  for (unsigned char c : v) {
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') return false;
  }
  return !v.empty();
}

}  // namespace

std::vector<std::string> ReserveFiles(const std::string& dest) {
  return {Join(dest, kHeaders), Join(dest, kHtAccess), Join(dest, kTDMRep)};
}

std::string TDMRepJSON(const stor::site::Site& site) {
  nlohmann::json rule = {{"location", "/"}, {"tdm-reservation", 1}};
  if (!site.TDMPolicy.empty()) rule["tdm-policy"] = site.TDMPolicy;
  return nlohmann::json::array({rule}).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string HostHeaders(const stor::site::Site& site) {
  std::string out = fmt::format("/*\n  X-Robots-Tag: {}\n  tdm-reservation: 1\n", kNoAI);
  if (HeaderSafe(site.TDMPolicy)) out += fmt::format("  tdm-policy: {}\n", site.TDMPolicy);
  return out;
}

std::string HtAccess(const stor::site::Site& site) {
  std::string out = fmt::format("<IfModule mod_headers.c>\n  Header set X-Robots-Tag \"{}\"\n", kNoAI);
  out += "  Header set tdm-reservation \"1\"\n";
  if (HeaderSafe(site.TDMPolicy)) out += fmt::format("  Header set tdm-policy \"{}\"\n", site.TDMPolicy);
  out += "</IfModule>\n";
  return out;
}

util::Status WriteReserve(const Env& env) {
  const std::pair<std::string_view, std::string> files[] = {
      {kHeaders, HostHeaders(env.site)}, {kHtAccess, HtAccess(env.site)}, {kTDMRep, TDMRepJSON(env.site)}};
  for (const auto& [rel, bytes] : files) {
    TRY(util::Wrap(WriteOutput(Join(env.dest, rel), bytes), fmt::format("could not render /{}", rel)));
  }
  return {};
}

}  // namespace render
