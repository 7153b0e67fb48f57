/*
 * Renders the picker's option elements in the order given; an ID that is set but matches no
 * watermark leaves every option without the selected attribute.
 */
#include "funcs/water/water.h"

#include "util/html.h"

namespace funcs::water {

SafeHTML ShowOptions(const std::vector<stor::water::Water>& marks, const stor::ID& id) {
  std::string h = std::string("<option value=\"\"") + (id == stor::ID::Unset ? " selected" : "") +
                  ">--No Watermark--</option>";
  for (const auto& w : marks) {
    h += "<option value=\"" + w.ID.String() + "\"" + (w.ID == id ? " selected" : "") + ">" +
         util::EscapeString(w.Name) + "</option>";
  }
  return {std::move(h)};
}

}  // namespace funcs::water
