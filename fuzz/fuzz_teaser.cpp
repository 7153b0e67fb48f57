// The teaser of any input, its limit taken from the first byte: the words
// it writes never hold more code points than the limit. And the rewrite
// that keeps parsing linear holds its bound: no block quote or list item
// in the parsed rewrite is nested deeper than its marker column bound.
#include <cmark-gfm.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "mark/simple/linear.h"
#include "mark/simple/node.h"
#include "mark/simple/simple.h"

namespace {

int ContainerDepth(std::string_view in) {
  mark::simple::Doc doc = mark::simple::Parse(mark::simple::KeepLinear(in), CMARK_OPT_DEFAULT);
  fuzz::Check(doc != nullptr, "parse failed");
  int depth = 0;
  int deepest = 0;
  cmark_iter* it = cmark_iter_new(doc.get());
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
    const cmark_node_type type = cmark_node_get_type(cmark_iter_get_node(it));
    if (type != CMARK_NODE_BLOCK_QUOTE && type != CMARK_NODE_ITEM) continue;
    if (ev == CMARK_EVENT_ENTER && ++depth > deepest) deepest = depth;
    if (ev == CMARK_EVENT_EXIT) --depth;
  }
  cmark_iter_free(it);
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int limit = data[0];
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto teaser = mark::simple::Teaser(in, limit);
  fuzz::Check(teaser.has_value(), "teaser failed");
  std::string_view words = *teaser;
  constexpr std::string_view kEllipsis = "\u2026";
  if (words.ends_with(kEllipsis)) words.remove_suffix(kEllipsis.size());
  size_t count = 0;
  for (char c : words) {
    if (c != ' ' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  fuzz::Check(count <= static_cast<size_t>(limit == 0 ? 250 : limit), "teaser longer than its limit");
  fuzz::Check(ContainerDepth(in) <= mark::simple::kMaxMarkerColumn, "blocks nested beyond the bound");
  return 0;
}
