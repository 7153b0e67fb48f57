#include "mark/headingid.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace mark {

namespace {

// The text of the inline nodes under heading, in order. Walks with the
// library's iterator, so deep emphasis costs no call stack.
std::string HeadingText(cmark_node* heading) {
  std::string text;
  cmark_iter* it = cmark_iter_new(heading);
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
    cmark_node* n = cmark_iter_get_node(it);
    if (ev != CMARK_EVENT_ENTER) continue;
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
        text += cmark_node_get_literal(n);
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        text += ' ';
        break;
      default:
        break;
    }
  }
  cmark_iter_free(it);
  return text;
}

std::string Slug(const std::string& text) {
  std::string id;
  bool gap = false;
  for (unsigned char c : text) {
    const bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (keep) {
      if (gap && !id.empty()) id += '-';
      gap = false;
      id += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '-') {
      gap = true;
    }
  }
  return id.empty() ? "heading" : id;
}

}  // namespace

std::vector<simple::Doc> AddHeadingIDs(cmark_node* doc) {
  std::vector<cmark_node*> headings;
  cmark_iter* it = cmark_iter_new(doc);
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
    cmark_node* n = cmark_iter_get_node(it);
    if (ev == CMARK_EVENT_ENTER && cmark_node_get_type(n) == CMARK_NODE_HEADING) headings.push_back(n);
  }
  cmark_iter_free(it);

  std::vector<simple::Doc> detached;
  std::unordered_set<std::string> used;
  for (cmark_node* h : headings) {
    std::string base = Slug(HeadingText(h));
    std::string id = base;
    for (int i = 1; !used.insert(id).second; ++i) id = base + "-" + std::to_string(i);

    // The HTML renderer writes no attributes on headings. So the heading
    // becomes an inline node that writes its own tags around the content,
    // inside a block that keeps it on lines of its own.
    const std::string level = std::to_string(cmark_node_get_heading_level(h));
    cmark_node* tags = cmark_node_new(CMARK_NODE_CUSTOM_INLINE);
    cmark_node_set_on_enter(tags, ("<h" + level + " id=\"" + id + "\">").c_str());
    cmark_node_set_on_exit(tags, ("</h" + level + ">").c_str());
    while (cmark_node* child = cmark_node_first_child(h)) cmark_node_append_child(tags, child);
    cmark_node* block = cmark_node_new(CMARK_NODE_CUSTOM_BLOCK);
    cmark_node_append_child(block, tags);
    cmark_node_replace(h, block);
    // The moved text nodes still point into the heading's own buffer.
    detached.emplace_back(h);
  }
  return detached;
}

}  // namespace mark
