// The console's page templates, parsed once when the console is built and
// read-only afterwards. Every page is the skeleton (view/base.mustache)
// with its section's shared blocks (view/<section>/common.mustache) and the
// page's own blocks in place of the defaults; a page's name is
// "<section>/<page>", or "home" and "error" for the pages of no section.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "theme/tmpl.h"
#include "util/embed.h"
#include "util/error.h"

namespace web {

class Pages {
 public:
  // Every page of the console's view folder. Failure names the file:
  // "view/<file>: <cause>".
  static util::Result<Pages> Load(const util::EmbedFS& views);
  // The built-in views.
  static util::Result<Pages> Load();

  // The page's HTML for the view data. Failure: no such page, or the
  // engine's failure.
  util::Result<std::string> Render(std::string_view page, const theme::tmpl::Data& data) const;

 private:
  std::map<std::string, theme::tmpl::Template, std::less<>> pages_;
};

}  // namespace web
