// Host name lookups for the main process, made by the media tool launcher
// (launcher.h): once the process changed its root it can no longer read the
// resolver's configuration, while the launcher still can.
//
// Thread-safe.
#pragma once

#include <string>

#include "util/context.h"
#include "util/error.h"
#include "util/http/client.h"

namespace ffmpeg {

// The first address the current launcher (CurrentLauncher) finds for host,
// as text. Fails with "media tool launcher is not running" when none is
// set, otherwise as Launcher::Lookup.
util::Result<std::string> Resolve(const util::Context& ctx, const std::string& host);

// Resolve as a resolver for the HTTP client.
util::http::Resolver LauncherResolver();

}  // namespace ffmpeg
