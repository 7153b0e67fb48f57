// What a deploy sends: the files of the local site folder, each with the
// SHA-256 of its bytes.
//
// Left out: the publishing passes' own list of paths and their temporary
// files, anything that is not a regular file (links are not followed), and
// paths the remote list could not name (see CleanRelative).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "deploy/manifest.h"
#include "util/error.h"

namespace deploy {

// Says whether a relative path stays out of the deploy.
using Exclude = std::function<bool(std::string_view rel)>;

// The lowercase hex SHA-256 of the file at path. Failure: the file's error.
util::Result<std::string> HashFile(const std::string& path);

// Every file below dir with its hash, minus those exclude names. Fails with
// "could not read the site folder <dir>: <cause>".
util::Result<Manifest> SiteFiles(const std::string& dir, const Exclude& exclude);

}  // namespace deploy
