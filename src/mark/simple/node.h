// Ownership of parsed Markdown trees.
#pragma once

#include <cmark-gfm.h>

#include <memory>
#include <string_view>

namespace mark::simple {

struct NodeFree {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
// A document tree; freeing it frees every node in it.
using Doc = std::unique_ptr<cmark_node, NodeFree>;

// The document parsed with the given cmark options; null only when the
// parser could not allocate.
inline Doc Parse(std::string_view src, int options) {
  return Doc(cmark_parse_document(src.data(), src.size(), options));
}

}  // namespace mark::simple
