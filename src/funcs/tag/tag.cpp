/*
 * Renders the checkbox list in the order of all, escaping the names.
 */
#include "funcs/tag/tag.h"

#include <set>

#include "util/html.h"

namespace funcs::tag {

SafeHTML ShowOptions(const std::vector<stor::tag::Tag>& all, const std::vector<stor::tag::Tag>& selected) {
  // Collecting the selected IDs first makes each check a set lookup; a selected tag that is
  // missing from all adds no checkbox.
  std::set<stor::ID> checked;
  for (const auto& t : selected) checked.insert(t.ID);
  std::string h = "<ul id=\"tags\">\n";
  for (const auto& t : all) {
    const std::string id = "tag-" + t.ID.String();
    h += "<li><input type=\"checkbox\" name=\"tags\" id=\"" + id + "\" value=\"" + t.ID.String() + "\"" +
         (checked.contains(t.ID) ? " checked" : "") + "><label for=\"" + id + "\">" + util::EscapeString(t.Name) +
         "</label></li>\n";
  }
  h += "</ul>";
  return {std::move(h)};
}

}  // namespace funcs::tag
