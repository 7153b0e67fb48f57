/*
 * Turns a YouTube address into a video key and builds from that key the player address, the JSON
 * to store and the thumbnail requests. SetEmbed parses the address with libcurl, checks the host,
 * then takes the key from the query or, failing that, the path. The other methods put the key into
 * text unescaped, so they depend on the character check made there.
 */
#include "stor/post/embed.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <memory>

#include "ffmpeg/launcher.h"
#include "ffmpeg/resolve.h"
#include "util/cleanup.h"
#include "util/reader.h"
#include "util/strings.h"

namespace stor::post {

namespace {

// A host must equal a whole entry, so a subdomain not listed, such as music.youtube.com, is
// refused.
constexpr std::array<std::string_view, 5> kYouTubeHosts = {
    "youtu.be", "youtube.com", "www.youtube.com", "m.youtube.com", "www.youtube-nocookie.com",
};

bool IsKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Ten characters is the lower bound and there is no upper one. The length also rejects a path word
// such as "watch" when the address has no v parameter.
bool ValidKey(std::string_view k) {
  if (k.size() < 10) return false;
  for (char c : k) {
    if (!IsKeyChar(c)) return false;
  }
  return true;
}

using URLHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// A part the URL lacks comes back as "", the same as an empty one. libcurl allocates the text, so
// it is copied and then released with curl_free.
std::string Part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* p = nullptr;
  if (curl_url_get(u, part, &p, flags) != CURLUE_OK || p == nullptr) return "";
  std::string out(p);
  curl_free(p);
  return out;
}

// The first value of key in a query string, decoded.
std::string QueryValue(const std::string& query, std::string_view key) {
  size_t at = 0;
  // For "a=1&v=xyz", at starts at 0 and then moves to 4. Without a match the last pair leaves at
  // as size + 1, which ends the loop.
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    std::string_view pair(query.data() + at, end - at);
    size_t eq = pair.find('=');
    std::string_view k = pair.substr(0, eq);
    if (k == key) {
      std::string raw(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
      // Plus signs become spaces before percent-decoding; done afterwards, a plus decoded from %2B
      // would be lost as well.
      for (char& c : raw) {
        if (c == '+') c = ' ';
      }
      int len = 0;
      char* dec = curl_easy_unescape(nullptr, raw.c_str(), static_cast<int>(raw.size()), &len);
      std::string out(dec != nullptr ? std::string(dec, static_cast<size_t>(len)) : "");
      curl_free(dec);
      return out;
    }
    at = end + 1;
  }
  return "";
}

// The last element of a path: trailing slashes dropped; "." for an empty
// path and "/" for one of slashes only.
std::string LastElement(std::string path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") return "/";
  return path.substr(path.find_last_of('/') + 1);
}

}  // namespace

ThumbSource ThumbSource::Default() {
  ThumbSource source;
  if (ffmpeg::CurrentLauncher()) source.resolve = ffmpeg::LauncherResolver();
  return source;
}

std::string_view String(EmbedType t) { return t == EmbedType::YouTube ? "youtube" : "none"; }

std::string Embed::EmbedSrc() const {
  if (EmbedTyp != EmbedType::YouTube) return "";
  return "https://www.youtube-nocookie.com/embed/" + EmbedKey;
}

std::string Embed::EmbedJSON() const {
  // Without a key the aspect is not written either.
  if (EmbedKey.empty()) return "{}";
  // Keys are checked to hold only [A-Za-z0-9_-] before they are set.
  return fmt::format(R"({{"key":"{}","typ":{},"rat":{}}})", EmbedKey, static_cast<int>(EmbedTyp),
                     static_cast<int>(EmbedRatio));
}

util::Status Embed::SetEmbed(std::string_view in) {
  const std::string text(util::TrimSpace(in));
  if (text.empty()) {
    EmbedKey.clear();
    EmbedTyp = EmbedType::None;
    return {};
  }
  URLHandle u(curl_url(), curl_url_cleanup);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    return util::Fail(fmt::format("failed to parse embed URL ({}): {}", text, curl_url_strerror(rc)));
  }
  std::string host = Part(u.get(), CURLUPART_HOST);
  bool known = false;
  for (std::string_view h : kYouTubeHosts) known = known || host == h;
  if (!known) return util::Fail(fmt::format("embed URL is not supported: {}", text));

  EmbedTyp = EmbedType::YouTube;
  std::string key = QueryValue(Part(u.get(), CURLUPART_QUERY), "v");
  // Short and embed addresses carry the key last in the path: /embed/KEY/ gives KEY.
  if (key.empty()) key = LastElement(Part(u.get(), CURLUPART_PATH, CURLU_URLDECODE));
  if (!ValidKey(key)) return util::Fail(fmt::format("could not find YouTube video ID in URL: {}", text));
  EmbedKey = key;
  return {};
}

FieldVal& Embed::Valid(FieldVal& fv) const {
  if (!EmbedKey.empty() && EmbedTyp != EmbedType::YouTube) fv.Add("embed.typ", "embed type must be set");
  return fv;
}

FieldVal Embed::Valid() const {
  FieldVal fv("embed validation errors:");
  Valid(fv);
  return fv;
}

util::Status Embed::ThumbFromEmbed(util::Context& ctx, const util::InputFunc& input,
                                   const ThumbSource& source) const {
  if (EmbedKey.empty() || EmbedTyp != EmbedType::YouTube) return {};
  for (std::string_view name : {"maxresdefault.jpg", "hq720.jpg", "sddefault.jpg", "hqdefault.jpg"}) {
    std::string url = fmt::format("{}/vi/{}/{}", source.base, EmbedKey, name);
    util::log::Info("attempting to fetch YouTube image...", {{"url", url}});
    auto resp = util::http::Get(ctx, {url, source.resolve});
    // A failed request ends the search, while another status or a non-image type moves on to the
    // next name.
    if (!resp) return util::Fail(util::Wrap(resp.error(), fmt::format("GET request failed for URL {}", url)));
    if (resp->status != 200 || resp->content_type.rfind("image/", 0) != 0) continue;
    // Only the body is moved out, so content_type can still be passed on. The result of input is
    // final: if it fails, the remaining names are not tried.
    util::MemReader body(std::move(resp->body));
    return input(ctx, resp->content_type, body);
  }
  return {};
}

util::log::Attr Embed::LogGrp() const {
  // Here src holds the bare key, not the address EmbedSrc builds.
  return util::log::Group("embed", {{"src", EmbedKey},
                                    {"typ", std::string(String(EmbedTyp))},
                                    {"rat", std::string(opt::embed::String(EmbedRatio))}});
}

}  // namespace stor::post
