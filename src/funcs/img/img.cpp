/*
 * Formats X and Y from a link's metadata, downcasting only after the kind check.
 */
#include "funcs/img/img.h"

#include <fmt/format.h>

namespace funcs::img {

std::string Res(const lnk::Link& l) {
  if (l.kind() != lnk::Kind::Img) return {};
  const auto& m = static_cast<const lnk::Img&>(l).Meta();
  return fmt::format("{}x{}", m.X, m.Y);
}

}  // namespace funcs::img
