/*
 * Joins the link's output path to the cleaned destination, then cleans the whole.
 */
#include "render/filepath.h"

#include "link/output.h"

namespace render {

std::string FilePath(std::string_view dest, const lnk::Link& l) {
  return CleanPath(CleanPath(dest) + lnk::OutputPath(l.kind(), l.Path()));
}

}  // namespace render
