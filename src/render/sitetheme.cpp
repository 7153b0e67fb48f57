/*
 * Writes the stylesheet, the script and then the placeholder page, whose directory is made first;
 * it stops at the first failure, leaving what was written before in place.
 */
#include "render/sitetheme.h"

#include "render/output.h"
#include "util/files.h"

namespace render {

util::Status SiteTheme(const Env& env) {
  TRY(util::Wrap(WriteOutput(env.dest + "/theme.css", env.theme.CSS), "could not render /theme.css"));
  TRY(util::Wrap(WriteOutput(env.dest + "/theme.js", env.theme.JS), "could not render /theme.js"));
  TRY(util::Wrap(util::MkdirAll(env.dest + "/-", kDirMode), "could not create directory /-/"));
  TRY(util::Wrap(WriteOutput(env.dest + "/-/index.html", kPlaceholder), "could not render /-/index.html"));
  return {};
}

}  // namespace render
