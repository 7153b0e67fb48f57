/*
 * Combines the requests of two callers into one pass and describes the outcome for the log.
 */
#include "render/options.h"

namespace render {

void Options::Merge(const Options& other) {
  Clean = Clean || other.Clean;
  // Empty Since and Changed together mean every item, so clearing both widens the pass; keeping
  // either side's values would narrow it.
  if (All() || other.All()) {
    Since = {};
    Changed.clear();
    return;
  }
  if (other.Since.IsSet() && (!Since.IsSet() || other.Since.Unix() < Since.Unix())) Since = other.Since;
  Changed.insert(other.Changed.begin(), other.Changed.end());
}

util::log::Attr Options::LogGrp() const {
  util::log::Attrs attrs;
  if (Since.IsSet()) attrs.emplace_back("since", Since.Unix());
  if (!Changed.empty()) attrs.emplace_back("changed", static_cast<std::int64_t>(Changed.size()));
  if (Clean) attrs.emplace_back("clean", true);
  return util::log::Group("opts", std::move(attrs));
}

}  // namespace render
