// Static files for the console: the built-in assets and the live preview of
// the published site. Both answer with the media type of the file's
// extension (or of its first bytes), honour byte ranges (one range; a
// request for several gets the whole file) and conditional requests
// (If-None-Match, If-Modified-Since, If-Match, If-Unmodified-Since,
// If-Range), and never serve a path outside their root.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/embed.h"
#include "util/fd.h"
#include "web/request.h"
#include "web/response.h"

namespace web {

// Answers with the open file fd, named name (for its media type unless the
// response already has a Content-Type). Used for downloads too.
void SendFile(const Request& req, Response& res, util::UniqueFd fd, std::string_view name);

// Answers with bytes held in memory, modified at mod.
void SendBytes(const Request& req, Response& res, std::string_view data, std::string_view name,
               std::chrono::system_clock::time_point mod);

// Serves the path rel (relative, "/"-separated, as decoded from the URL)
// below the folder root: a folder with its index.html or a listing of its
// entries, a request for .../index.html redirected to the folder, ".."
// segments, backslashes and NUL bytes refused with 400, and symbolic links
// followed only while they stay below root. url_path is the request's path
// for the redirects. The file named hidden directly in root, when given, is
// neither served (404, whatever the path that leads to it) nor listed.
void ServeDir(const std::string& root, std::string_view rel, const Request& req, Response& res,
              std::string_view hidden = {});

// Answers with status 404 and the bytes of the page named page directly in
// the folder root, the site's own page for a missing address, when root has
// it as a regular file of at most kMissingPageMax bytes; otherwise leaves
// res as it is. For a request that ServeDir answered with 404.
inline constexpr std::int64_t kMissingPageMax = 1 << 20;
void ServeMissingPage(const std::string& root, std::string_view page, Response& res);

// Serves the embedded file dir + "/" + rel (no listings).
void ServeEmbedded(const util::EmbedFS& fs, std::string_view dir, std::string_view rel, const Request& req,
                   Response& res);

}  // namespace web
