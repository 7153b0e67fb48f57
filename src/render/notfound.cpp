/*
 * Renders the theme's not-found page from site-wide data alone and opens the output only
 * afterwards, so a failed rendering leaves an existing page untouched.
 */
#include "render/notfound.h"

#include <string>

#include "render/output.h"

namespace render {

util::Status WriteNotFound(const Env& env) {
  const theme::PageData d{.Site = &env.site, .Cache = env.cache, .Menu = env.menu};
  auto html = env.theme.ExecNotFound(d);
  if (!html) return util::Fail(util::Wrap(html.error(), "could not render /404.html"));
  return util::Wrap(WriteOutput(env.dest + "/" + std::string(kNotFoundName), *html), "could not render /404.html");
}

}  // namespace render
