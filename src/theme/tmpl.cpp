#include "theme/tmpl.h"

#include <fmt/format.h>

#include <kainjow/mustache.hpp>

namespace theme::tmpl {

namespace km = kainjow::mustache;

util::Result<Template> Template::Parse(std::string_view text) {
  auto t = std::make_shared<km::mustache>(std::string(text));
  if (!t->is_valid()) return util::Fail(t->error_message());
  Template out;
  out.parsed_ = std::move(t);
  return out;
}

util::Result<std::string> Template::Render(const Data& view, std::string_view what) const {
  // Rendering records a failure inside the template, so each call renders
  // its own copy and the parsed one stays read-only.
  km::mustache t = *parsed_;
  std::string out;
  bool empty_line = false;
  t.render(view, [&](const std::string& chunk) {
    if (empty_line && chunk == "\n") {
      empty_line = false;
      return;
    }
    empty_line = chunk.empty();
    out += chunk;
  });
  if (!t.is_valid()) return util::Fail(fmt::format("executing {} template: {}", what, t.error_message()));
  return out;
}

}  // namespace theme::tmpl
