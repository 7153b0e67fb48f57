/*
 * Converts the list of deployed files between a map from path to hash and its text form. Format
 * writes a header, one "hash path" line per entry and a closing count; Parse takes that text back
 * and returns a map only once the closing count has matched. An empty hash in the map stands as
 * "-" in the text, in both directions.
 */
#include "deploy/manifest.h"

#include <charconv>

#include <fmt/format.h>

#include "util/path.h"

namespace deploy {

namespace {

constexpr std::string_view kHeader = "# plinthwick deploy 1\n";
// No entry can be mistaken for this line, because an entry starts with "-" or a hex digit.
constexpr std::string_view kTrailer = "# end ";
// Written in place of the hash of a path claimed but not known to be whole.
constexpr std::string_view kUnknown = "-";

util::Error Damaged(std::string_view why) {
  return util::Error(fmt::format("the list of deployed files on the remote is damaged: {}", why));
}

}  // namespace

bool CleanRelative(std::string_view rel) {
  if (rel.empty() || rel.size() > kMaxPathBytes || rel == kManifestName) return false;
  // A newline would split the path's entry in two.
  if (rel.find('\0') != std::string_view::npos || rel.find('\n') != std::string_view::npos) return false;
  return util::IsCleanRelative(rel);
}

bool IsHash(std::string_view hash) {
  if (hash.size() != 64) return false;
  for (char c : hash) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string Format(const Manifest& manifest) {
  std::string out(kHeader);
  for (const auto& [path, hash] : manifest) {
    out += hash.empty() ? kUnknown : hash;
    out += ' ';
    out += path;
    out += '\n';
  }
  out += fmt::format("{}{}\n", kTrailer, manifest.size());
  return out;
}

util::Result<Manifest> Parse(std::string_view text) {
  if (text.size() > kManifestMaxBytes) return util::Fail(Damaged("larger than its bound"));
  if (!text.starts_with(kHeader)) return util::Fail(Damaged("no header"));
  text.remove_prefix(kHeader.size());
  Manifest out;
  size_t lines = 0;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return util::Fail(Damaged("cut short"));
    const std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl + 1);
    if (line.starts_with(kTrailer)) {
      const std::string_view count = line.substr(kTrailer.size());
      size_t n = 0;
      const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
      // After two entries only "# end 2" passes: "# end 2x" leaves end short of the x, and text
      // after this line fails too.
      if (ec != std::errc() || end != count.data() + count.size() || n != lines || !text.empty()) {
        return util::Fail(Damaged("the closing count does not match"));
      }
      return out;
    }
    if (++lines > kManifestMaxEntries) return util::Fail(Damaged("too many entries"));
    // The first space separates, so "- a b.html" yields the path "a b.html".
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return util::Fail(Damaged("a line without a path"));
    const std::string_view hash = line.substr(0, space);
    const std::string_view path = line.substr(space + 1);
    if (hash != kUnknown && !IsHash(hash)) return util::Fail(Damaged("a malformed hash"));
    // A path that could lead outside the deployed folder is never acted on.
    if (!CleanRelative(path)) continue;
    // Skipped and repeated paths still count in lines; of repeated ones the last wins.
    out[std::string(path)] = hash == kUnknown ? std::string() : std::string(hash);
  }
  // Reached when the text ends on a whole line but has no closing count.
  return util::Fail(Damaged("cut short"));
}

}  // namespace deploy
