// The robots file as published. Its text is the owner's (a plain file at
// /robots.txt, made at the first run and edited like any other), and a
// crawler reads there where the site's sitemap is: when the site has one and
// the owner's text names no sitemap of its own, the published file ends with
// a Sitemap line giving its absolute address.
#pragma once

#include <string>
#include <string_view>

#include "stor/site/site.h"

namespace render {

// The robots file's path in the site.
inline constexpr std::string_view kRobotsLink = "/robots.txt";

// The bytes to publish for the owner's text of the robots file: text as it
// is, followed (after a blank line) by "Sitemap: <site URL>/sitemap.xml"
// when the site has a sitemap and no line of text starts with "Sitemap:"
// (in any case, after blanks). Linear in the length of text.
std::string RobotsText(std::string_view text, const stor::site::Site& site);

}  // namespace render
