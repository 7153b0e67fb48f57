// A parsed Mustache template, shared read-only by any number of threads.
// The theme's pages and the console's pages are rendered through it.
//
// The engine's header stays out of this one; callers that build view data
// include it themselves.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "util/error.h"

namespace kainjow::mustache {
template <typename string_type>
class basic_data;
template <typename string_type>
class basic_mustache;
}  // namespace kainjow::mustache

namespace theme::tmpl {

using Data = kainjow::mustache::basic_data<std::string>;

class Template {
 public:
  // Fails with the engine's message for a malformed template.
  static util::Result<Template> Parse(std::string_view text);

  // The output for the view. The engine hands over its output a line at a
  // time; a template line that prints nothing (a false section or a comment
  // alone on its line) is dropped instead of leaving an empty line. Values
  // are never touched. Failure: "executing <what> template: <cause>".
  util::Result<std::string> Render(const Data& view, std::string_view what) const;

 private:
  std::shared_ptr<const kainjow::mustache::basic_mustache<std::string>> parsed_;
};

}  // namespace theme::tmpl
