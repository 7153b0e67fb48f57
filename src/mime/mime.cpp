/*
 * Holds fixed tables of extensions and media types and answers lookups in both directions. Build
 * passes each row through Registry::Add, which checks it and files it under the extension and
 * under the bare type; the first lookup through Default triggers this. Add and ExtsByType both
 * reduce a type with Bare, so parameters and letter case can't make a key miss. Ext asks its own
 * table kExt first and turns to the registry only for types that table lacks.
 */
#include "mime/mime.h"

#include <fmt/format.h>

#include <cstdlib>
#include <span>
#include <utility>

#include "util/log/log.h"
#include "util/strings.h"

namespace mime {

namespace {

using util::ToLower;
using util::TrimSpace;

// The media type without parameters, trimmed and lower-cased.
std::string Bare(std::string_view type) { return ToLower(TrimSpace(type.substr(0, type.find(';')))); }

// A token of a media type: printable ASCII without blanks or separators.
bool IsToken(std::string_view s) {
  // Add passes the text on each side of the slash, so "text/" and "/plain" both fail on their
  // empty half.
  if (s.empty()) return false;
  for (char c : s) {
    // Bytes from 0x80 up are refused whether char is signed or not: as negative values they meet
    // the first test, as large ones the second. The "/" in the list makes a second slash, as in
    // "a/b/c", fail too.
    if (c <= ' ' || c >= 0x7f || std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool HasCharset(std::string_view type) {
  for (size_t semi = type.find(';'); semi != std::string_view::npos; semi = type.find(';', semi + 1)) {
    std::string_view param = TrimSpace(type.substr(semi + 1));
    // The name is compared in lower case and must touch its "=": "text/html; Charset=UTF-8"
    // counts, "charset =utf-8" does not. The first 8 characters are exactly the length of
    // "charset=".
    if (ToLower(param.substr(0, 8)) == "charset=") return true;
  }
  return false;
}

// Present before the program adds its own.
constexpr std::pair<std::string_view, std::string_view> kBuiltIn[] = {
    {".avif", "image/avif"},
    {".css", "text/css; charset=utf-8"},
    {".gif", "image/gif"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".wasm", "application/wasm"},
    {".webp", "image/webp"},
    {".xml", "text/xml; charset=utf-8"},
};

// The program's own entries, in this order: where an extension occurs twice
// the later type is the one a lookup gives.
constexpr std::pair<std::string_view, std::string_view> kProgram[] = {
    {".ass", "text/x-ssa"},
    {".avif", "image/avif"},
    {".dfxp", "application/ttml+xml"},
    {".heic", "image/heic"},
    {".heif", "image/heif"},
    {".ico", "image/ico"},
    {".ico", "image/x-icon"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".jxl", "image/jxl"},
    {".m4a", "audio/x-m4a"},
    {".m4a", "audio/x-mp4a"},
    {".m4v", "video/x-m4v"},
    {".m4v", "video/x-mp4v"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".oga", "audio/oga"},
    {".oga", "audio/opus"},
    {".oga", "audio/ogg"},
    {".ogg", "audio/ogg"},
    {".ogv", "video/ogg"},
    {".opus", "audio/ogg"},
    {".png", "image/png"},
    {".srt", "application/x-subrip"},
    {".ssa", "text/x-ssa"},
    {".ttml", "application/ttml+xml"},
    {".vtt", "text/vtt"},
    {".webm", "video/webm"},
    {".webp", "image/webp"},
};

// Common types beyond the two tables above, standing in for a host's
// media-type database: the program cannot rely on one (it may run with its
// root changed to the database's folder), and a fixed table gives every
// machine the same answers. Registered first, so the tables above win.
constexpr std::pair<std::string_view, std::string_view> kCommon[] = {
    {".txt", "text/plain"},
    {".text", "text/plain"},
    {".md", "text/markdown"},
    {".csv", "text/csv"},
    {".ics", "text/calendar"},
    {".rtf", "application/rtf"},
    {".zip", "application/zip"},
    {".gz", "application/gzip"},
    {".tar", "application/x-tar"},
    {".7z", "application/x-7z-compressed"},
    {".epub", "application/epub+zip"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".wav", "audio/wav"},
    {".flac", "audio/flac"},
    {".aac", "audio/aac"},
    {".mov", "video/quicktime"},
    {".mkv", "video/x-matroska"},
    {".bmp", "image/bmp"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".webmanifest", "application/manifest+json"},
    {".rss", "application/rss+xml"},
    {".atom", "application/atom+xml"},
    {".asc", "text/plain"},
    {".pgp", "application/pgp-encrypted"},
};

// The extension the system writes for each type it stores.
constexpr std::pair<std::string_view, std::string_view> kExt[] = {
    {"text/vtt", ".vtt"},
    {"audio/ogg", ".oga"},
    {"audio/opus", ".oga"},
    {"video/mp4", ".mp4"},
    {"video/ogg", ".ogv"},
    {"image/jxl", ".jxl"},
    {"image/png", ".png"},
    {"image/gif", ".gif"},
    {"image/ico", ".ico"},
    {"image/x-icon", ".ico"},
    {"text/x-ssa", ".ass"},
    {"video/webm", ".webm"},
    {"audio/mpeg", ".mp3"},
    {"image/jpeg", ".jpg"},
    {"image/webp", ".webp"},
    {"image/avif", ".avif"},
    {"image/heic", ".heic"},
    {"image/heif", ".heif"},
    {"audio/x-m4a", ".m4a"},
    {"audio/x-mp4a", ".m4a"},
    {"video/x-m4v", ".m4v"},
    {"video/x-mp4v", ".m4v"},
    {"application/ttml+xml", ".ttml"},
    {"application/x-subrip", ".srt"},
};

Registry Build() {
  Registry r;
  using Table = std::span<const std::pair<std::string_view, std::string_view>>;
  // A later table replaces the types of an earlier one. At present that changes no answer between
  // tables, since the extensions kBuiltIn and kProgram share, such as ".png", have equal types in
  // both; a new row that differs would make the order count.
  for (Table table : {Table(kCommon), Table(kBuiltIn), Table(kProgram)}) {
    for (const auto& [ext, type] : table) {
      if (auto st = r.Add(ext, type); !st) {
        // The tables are fixed: a failure here is a broken build.
        util::log::Error(util::Wrap(st.error(), fmt::format("failed to add extension ({}) to mimetype ({})",
                                                            ext, type))
                             .text());
        std::abort();
      }
    }
  }
  return r;
}

}  // namespace

// Both checks come before the first write, so a failed call leaves the two maps as they were.
util::Status Registry::Add(std::string_view ext, std::string_view type) {
  if (ext.empty() || ext[0] != '.') {
    return util::Fail(fmt::format("extension \"{}\" has no leading dot", ext));
  }
  const std::string bare = Bare(type);
  const size_t slash = bare.find('/');
  if (slash == std::string::npos || !IsToken(bare.substr(0, slash)) || !IsToken(bare.substr(slash + 1))) {
    return util::Fail(fmt::format("invalid media type \"{}\"", type));
  }
  std::string stored(TrimSpace(type));
  // Only the stored text gains the charset; the key in exts_ stays bare. ".vtt" is thus stored as
  // "text/vtt; charset=utf-8", yet found under "text/vtt".
  if (bare.starts_with("text/") && !HasCharset(type)) stored += "; charset=utf-8";
  const std::string lower = ToLower(ext);
  types_[lower] = std::move(stored);
  // Nothing is taken out of the earlier type's set: after the three ".oga" rows the lookup by
  // extension gives "audio/ogg", while "audio/oga" and "audio/opus" still list ".oga".
  exts_[bare].insert(lower);
  return {};
}

std::string Registry::TypeByExt(std::string_view ext) const {
  // Keys carry their dot, so "mp4" finds nothing where ".MP4" finds "video/mp4".
  auto it = types_.find(ToLower(ext));
  return it == types_.end() ? "" : it->second;
}

std::vector<std::string> Registry::ExtsByType(std::string_view type) const {
  auto it = exts_.find(Bare(type));
  if (it == exts_.end()) return {};
  return {it->second.begin(), it->second.end()};
}

const Registry& Default() {
  // A function-local static is initialised once even when threads race to it; the others wait
  // until Build returns.
  static const Registry registry = Build();
  return registry;
}

std::string TypeByExt(std::string_view ext) { return Default().TypeByExt(ext); }

std::vector<std::string> ExtsByType(std::string_view type) { return Default().ExtsByType(type); }

std::string Ext(std::string_view t) {
  const std::string bare = Bare(t);
  // This table must come first because the registry's sets are sorted: "image/jpeg" holds ".jpeg"
  // and ".jpg" and would otherwise give ".jpeg" instead of ".jpg".
  for (const auto& [type, ext] : kExt) {
    if (type == bare) return std::string(ext);
  }
  // For other types the smallest extension wins, so "text/html" gives ".htm", not ".html".
  auto exts = ExtsByType(t);
  return exts.empty() ? "" : exts.front();
}

// Scans from the end and stops at the first "." or "/". The result is a view into path and must
// not outlive its characters. A name such as ".profile" is returned whole, and "a." gives ".".
std::string_view PathExt(std::string_view path) {
  for (size_t i = path.size(); i-- > 0 && path[i] != '/';) {
    if (path[i] == '.') return path.substr(i);
  }
  return {};
}

}  // namespace mime
