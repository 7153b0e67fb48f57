#include "mark/simple/autolink.h"

#include <cctype>
#include <string>
#include <vector>

namespace mark::simple {

namespace {

bool InsideLink(cmark_node* n) {
  for (cmark_node* p = cmark_node_parent(n); p != nullptr; p = cmark_node_parent(p)) {
    cmark_node_type t = cmark_node_get_type(p);
    if (t == CMARK_NODE_LINK || t == CMARK_NODE_IMAGE) return true;
  }
  return false;
}

cmark_node* TextNode(const std::string& s) {
  cmark_node* t = cmark_node_new(CMARK_NODE_TEXT);
  cmark_node_set_literal(t, s.c_str());
  return t;
}

void LinkifyText(cmark_node* text) {
  std::string s = cmark_node_get_literal(text);
  const std::regex& re = URLPattern();
  size_t done = 0;  // bytes of s already moved out in front of the node
  size_t from = 0;
  std::smatch m;
  while (std::regex_search(s.cbegin() + static_cast<std::ptrdiff_t>(from), s.cend(), m, re)) {
    size_t start = from + static_cast<size_t>(m.position(0));
    size_t len = static_cast<size_t>(m.length(0));
    if (start > 0 && std::isalnum(static_cast<unsigned char>(s[start - 1]))) {
      from = start + 1;
      continue;
    }
    while (len > 0 && s[start + len - 1] == '.') --len;
    std::string url = s.substr(start, len);
    if (start > done) cmark_node_insert_before(text, TextNode(s.substr(done, start - done)));
    cmark_node* link = cmark_node_new(CMARK_NODE_LINK);
    cmark_node_set_url(link, url.c_str());
    cmark_node_append_child(link, TextNode(url));
    cmark_node_insert_before(text, link);
    done = from = start + len;
  }
  if (done == 0) return;
  if (done < s.size()) {
    cmark_node_set_literal(text, s.substr(done).c_str());
  } else {
    cmark_node_free(text);
  }
}

}  // namespace

const std::regex& URLPattern() {
  static const std::regex re(
      R"(https?:\/\/[-a-zA-Z0-9@:%._\+~#=]{1,256}\.[a-zA-Z0-9()]{1,6}\b(?:[-a-zA-Z0-9()@:%_\+.~#?&\/\/=]*))",
      std::regex::ECMAScript);
  return re;
}

void Linkify(cmark_node* doc) {
  std::vector<cmark_node*> texts;
  cmark_iter* it = cmark_iter_new(doc);
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
    cmark_node* n = cmark_iter_get_node(it);
    if (ev == CMARK_EVENT_ENTER && cmark_node_get_type(n) == CMARK_NODE_TEXT && !InsideLink(n)) {
      texts.push_back(n);
    }
  }
  cmark_iter_free(it);
  for (cmark_node* t : texts) LinkifyText(t);
}

}  // namespace mark::simple
