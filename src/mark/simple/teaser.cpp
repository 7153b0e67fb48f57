#include <cmark-gfm.h>

#include <string>
#include <string_view>

#include "mark/simple/linear.h"
#include "mark/simple/node.h"
#include "mark/simple/simple.h"
#include "util/strings.h"

namespace mark::simple {

namespace {

// Code points in the UTF-8 text s.
size_t CodePoints(std::string_view s) {
  size_t n = 0;
  for (char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Paragraphs of tight list items are shown as bare text, not as paragraphs,
// and so give no words.
bool CountsAsParagraph(cmark_node* p) {
  cmark_node* item = cmark_node_parent(p);
  if (item == nullptr || cmark_node_get_type(item) != CMARK_NODE_ITEM) return true;
  cmark_node* list = cmark_node_parent(item);
  return list == nullptr || !cmark_node_get_list_tight(list);
}

// An autolink in angle brackets: a link whose only child is its own address.
bool IsAutolink(cmark_node* link) {
  cmark_node* c = cmark_node_first_child(link);
  if (c == nullptr || cmark_node_next(c) != nullptr || cmark_node_get_type(c) != CMARK_NODE_TEXT) {
    return false;
  }
  std::string_view url = cmark_node_get_url(link);
  std::string_view text = cmark_node_get_literal(c);
  return url == text || (url.starts_with("mailto:") && url.substr(7) == text);
}

}  // namespace

util::Result<std::string> Teaser(std::string_view src, int limit) {
  if (limit <= 0) limit = 250;
  Doc doc = Parse(KeepLinear(src), CMARK_OPT_DEFAULT);
  if (!doc) return util::Fail("markdown parser failed");

  std::string out;
  size_t count = 0;
  int inPara = 0;
  int inAutolink = 0;  // autolinks give no words, nor does anything inside them
  bool cut = false;
  cmark_iter* it = cmark_iter_new(doc.get());
  cmark_event_type ev;
  while (!cut && (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
    cmark_node* n = cmark_iter_get_node(it);
    cmark_node_type type = cmark_node_get_type(n);
    if (type == CMARK_NODE_PARAGRAPH) {
      if (CountsAsParagraph(n)) inPara += ev == CMARK_EVENT_ENTER ? 1 : -1;
      continue;
    }
    if (type == CMARK_NODE_LINK && IsAutolink(n)) {
      inAutolink += ev == CMARK_EVENT_ENTER ? 1 : -1;
      continue;
    }
    if (ev != CMARK_EVENT_ENTER || inPara == 0 || inAutolink > 0) continue;
    if (type != CMARK_NODE_TEXT && type != CMARK_NODE_CODE) continue;
    for (std::string_view word : util::Fields(cmark_node_get_literal(n))) {
      const size_t len = CodePoints(word);
      if (count + len > static_cast<size_t>(limit)) {
        out += "\u2026";
        cut = true;
        break;
      }
      out += ' ';
      out += word;
      count += len;
    }
  }
  cmark_iter_free(it);
  return out;
}

}  // namespace mark::simple
