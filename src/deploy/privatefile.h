// Files only their owner may read (mode 0600), replaced whole: the new
// bytes go to a fresh file beside the old one, are flushed to the disk, and
// the fresh file is renamed over the old, so a reader sees the old bytes or
// the new, never a mixture, and a crash mid-way leaves the old file.
//
// Thread-safe for different paths; writers of one path must take turns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/error.h"

namespace deploy {

// Replaces the file at path with bytes, mode 0600, owned by this process's
// user. Failure: "could not write <path>: <cause>"; the old file is then
// left as it was.
util::Status WritePrivate(const std::string& path, std::string_view bytes);

// The bytes of the file at path, or "" when there is none; a file larger
// than max fails ("<path> is larger than <max> bytes"), as does a file that
// is not a regular file or cannot be read.
util::Result<std::string> ReadPrivate(const std::string& path, size_t max);

}  // namespace deploy
