/*
 * Hands each lookup to whichever launcher is current at that moment, holding a shared reference so
 * it outlives the call.
 */
#include "ffmpeg/resolve.h"

#include <memory>

#include "ffmpeg/launcher.h"

namespace ffmpeg {

util::Result<std::string> Resolve(const util::Context& ctx, const std::string& host) {
  std::shared_ptr<Launcher> launcher = CurrentLauncher();
  if (!launcher) return util::Fail("media tool launcher is not running");
  return launcher->Lookup(ctx, host);
}

util::http::Resolver LauncherResolver() { return Resolve; }

}  // namespace ffmpeg
