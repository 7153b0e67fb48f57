// The media type of content whose file name says nothing: recognised by its
// first bytes (at most 512 are looked at), as browsers do.
#pragma once

#include <string>
#include <string_view>

namespace web {

// A few well-known signatures (HTML, PDF, PNG, JPEG, GIF, WebP, zip, gzip,
// WebM, Ogg, MP3 with ID3); else "text/plain; charset=utf-8" for content
// without control bytes and "application/octet-stream" for the rest.
std::string SniffType(std::string_view head);

}  // namespace web
