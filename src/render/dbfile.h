// The file writer: plain files, audio/video and text tracks, copied out of
// the database as stored.
#pragma once

#include "link/link.h"
#include "render/env.h"
#include "util/error.h"

namespace render {

// Copies the bytes behind l (table "file", "track" or "av") to its file,
// unless that is up to date (UpToDate). The robots file is always written,
// with the line that names the sitemap (RobotsText). Failures: "renderer failed to fetch
// file: <cause>", "renderer failed to fetch media track: <cause>",
// "renderer failed to fetch media: <cause>", "cannot render file for table:
// <table>", "could not load <table> to render: <cause>", "could not copy to
// render <table>: <cause>", and those of OutputFile.
util::Status WriteDBFile(const Env& env, const lnk::Link& l);

}  // namespace render
