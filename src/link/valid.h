// The rules for a link the owner chooses: the path of a post's or feed's
// page, or the path a plain file is published at. Every kind with such a
// link is checked by this one function, when it is saved and again before
// it is published (links stored before the rules existed may break them).
//
// A sound link
//   - starts with "/" and is valid UTF-8 of at most kMaxLen bytes;
//   - holds no control character, backslash, colon, and none of
//     < > " | ? * # (names that other systems or a URL cannot carry);
//   - has no empty segment ("//"), no "." or ".." segment, and no segment
//     longer than kMaxSegment bytes; only a page may end in "/" (the page
//     is the folder's index.html), a file must name a file;
//   - lies outside what the publishing pass writes on its own: the /-/
//     space of pages and media named by ID, the theme's /theme.css and
//     /theme.js, the logo's /favicon.ico, /apple-touch-icon.png and
//     /icon-192.png, and the files that reserve the works against text and
//     data mining, /.well-known/tdmrep.json, /_headers and /.htaccess, and
//     the sitemap /sitemap.xml, and the page for a missing address,
//     /404.html, each with everything below it.
// Such a link maps to exactly its own path inside the destination folder
// (lnk::OutputPath changes nothing but adding "index.html" to a page).
#pragma once

#include <cstddef>
#include <string_view>

#include "link/link.h"
#include "util/error.h"

namespace lnk {

// The longest link: with the destination folder's own path in front it
// must stay below the system's limit of 4096 bytes for a path.
inline constexpr std::size_t kMaxLen = 1024;
// The longest segment: the longest file name the system takes.
inline constexpr std::size_t kMaxSegment = 255;

// No error when path is a sound owner's link for a Page or a File (the
// other kinds are never chosen by the owner and are checked as files).
// Otherwise an error of code InvalidLink whose text names the first rule
// broken, such as `link must start with "/"`; it never repeats the link.
// Linear in the length of path.
util::Status Valid(std::string_view path, Kind kind);

}  // namespace lnk
