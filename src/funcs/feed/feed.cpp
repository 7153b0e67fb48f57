/*
 * Writes the options in the order of feeds and matches them by ID, so selected need not point into
 * the list.
 */
#include "funcs/feed/feed.h"

#include "util/html.h"

namespace funcs::feed {

SafeHTML ShowOptions(const std::vector<stor::item::Feed>& feeds, const stor::item::Feed* selected) {
  const bool none = selected == nullptr || !selected->ID.IsSet();
  std::string h = std::string("<option value=\"\"") + (none ? " selected" : "") + ">--No Feed--</option>";
  for (const auto& f : feeds) {
    // A set ID that is not among feeds marks no option, not even "--No Feed--".
    const bool sel = selected != nullptr && f.ID == selected->ID;
    h += "<option value=\"" + f.ID.String() + "\"" + (sel ? " selected" : "") + ">" + util::EscapeString(f.Name) +
         "</option>";
  }
  return {std::move(h)};
}

}  // namespace funcs::feed
