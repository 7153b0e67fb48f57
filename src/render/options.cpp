/*
 * Builds the log group from the options that are set; a default pass gives an empty one.
 */
#include "render/options.h"

namespace render {

util::log::Attr Options::LogGrp() const {
  util::log::Attrs attrs;
  if (Since.IsSet()) attrs.emplace_back("since", Since.Unix());
  if (Clean) attrs.emplace_back("clean", true);
  return util::log::Group("opts", std::move(attrs));
}

}  // namespace render
