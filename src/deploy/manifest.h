// The list of what deploys put on a remote: every published path with the
// SHA-256 of the bytes sent there. It lives on the remote itself as a
// hidden file (kManifestName) at the root of the deployed folder, so a
// deploy needs neither a listing of the remote nor a download of the site
// to know what changed, and any machine that deploys finds it.
//
// A path is listed from the moment a deploy claims it (before it sends the
// file) until a deploy has deleted it; a claimed path whose bytes may not
// have arrived whole is listed without a hash. Only listed paths are ever
// overwritten or deleted: a file on the remote that no deploy sent stays.
//
// The file is read back from the remote, so it is outside input: parsing is
// linear, bounded in size and entries, and drops any entry that is not a
// clean relative path. A file that is cut short (it ends with a count of
// its entries) or not such a list is refused whole.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "util/error.h"

namespace deploy {

// The file's name in the deployed folder.
inline constexpr std::string_view kManifestName = ".plinthwick-deploy";

// Bounds on a list read back: bytes and entries.
inline constexpr size_t kManifestMaxBytes = 64 << 20;
inline constexpr size_t kManifestMaxEntries = 1'000'000;
// Longest path listed, in bytes.
inline constexpr size_t kMaxPathBytes = 4096;

// Path (relative, "/"-separated) to the lowercase hex SHA-256 of its bytes;
// "" for a path claimed whose bytes are not known to have arrived.
using Manifest = std::map<std::string, std::string>;

// True for a path a list may name: relative, cleaned (no empty, "." or
// ".." element), no NUL or line feed, at most kMaxPathBytes, and not the
// list itself.
bool CleanRelative(std::string_view rel);

// True for 64 lowercase hex digits.
bool IsHash(std::string_view hash);

// The list's text.
std::string Format(const Manifest& manifest);

// The list in text. Fails with "the list of deployed files on the remote is
// damaged: <why>" when the text is too large, has too many entries, lacks
// the header or the closing count, or has a malformed line.
util::Result<Manifest> Parse(std::string_view text);

}  // namespace deploy
