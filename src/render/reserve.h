// The files that reserve a site's works against text and data mining (the
// training of AI models among it), written by every full pass while the
// site's reservation is on: the reservation file of the TDM Reservation
// Protocol at /.well-known/tdmrep.json, and host configuration that sends
// the reservation headers with every published file: /_headers (the format
// of the common static hosting platforms) and /.htaccess (Apache). With the
// reservation off no pass writes them, so the cleaning step removes them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "render/env.h"
#include "stor/site/site.h"
#include "util/error.h"

namespace render {

// The value of the X-Robots-Tag header and of the robots meta element.
inline constexpr std::string_view kNoAI = "noai, noimageai";

// The reservation files below dest, deepest last.
std::vector<std::string> ReserveFiles(const std::string& dest);

// The contents of the three files for the site's settings: a JSON array
// with one rule for the whole site (location "/", "tdm-reservation" 1, and
// "tdm-policy" when the site names a policy); the X-Robots-Tag,
// tdm-reservation and tdm-policy headers for every path.
std::string TDMRepJSON(const stor::site::Site& site);
std::string HostHeaders(const stor::site::Site& site);
std::string HtAccess(const stor::site::Site& site);

// Writes the three files below env.dest. Failure: "could not render
// <path>: <cause>".
util::Status WriteReserve(const Env& env);

}  // namespace render
