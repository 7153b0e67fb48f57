#include "mark/simple/autolink.h"

#include <cctype>
#include <string>
#include <vector>

namespace mark::simple {

namespace {

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool IsWordChar(char c) { return IsAlnum(c) || c == '_'; }
bool IsHostChar(char c) { return IsAlnum(c) || std::string_view("-@:%._+~#=").find(c) != std::string_view::npos; }
bool IsTLDChar(char c) { return IsAlnum(c) || c == '(' || c == ')'; }
bool IsTailChar(char c) { return IsAlnum(c) || std::string_view("-()@:%_+.~#?&/=").find(c) != std::string_view::npos; }

constexpr size_t kMaxHost = 256;
constexpr size_t kMaxTLD = 6;

// A word boundary between text[i - 1] and text[i], either side possibly
// outside text.
bool WordBoundary(std::string_view text, size_t i) {
  bool before = i > 0 && IsWordChar(text[i - 1]);
  bool after = i < text.size() && IsWordChar(text[i]);
  return before != after;
}

// The end of the top-level domain after the dot at text[dot]: the longest
// one of 1 to kMaxTLD characters that ends at a word boundary, or npos.
size_t TLDEnd(std::string_view text, size_t dot) {
  size_t run = 0;
  while (run < kMaxTLD && dot + 1 + run < text.size() && IsTLDChar(text[dot + 1 + run])) ++run;
  for (size_t t = run; t >= 1; --t) {
    if (WordBoundary(text, dot + 1 + t)) return dot + 1 + t;
  }
  return std::string_view::npos;
}

// The end of the address whose host part starts at host, or npos. The host
// characters include the dot, so the host part is taken as long as it can
// be and given back one dot at a time, as a backtracking search does.
size_t AddressEnd(std::string_view text, size_t host) {
  size_t run = 0;
  while (run < kMaxHost && host + run < text.size() && IsHostChar(text[host + run])) ++run;
  // A host part of h characters leaves the dot at host + h, h from 1 to run.
  for (size_t h = run; h >= 1; --h) {
    size_t dot = host + h;
    if (dot >= text.size() || text[dot] != '.') continue;
    size_t end = TLDEnd(text, dot);
    if (end == std::string_view::npos) continue;
    while (end < text.size() && IsTailChar(text[end])) ++end;
    return end;
  }
  return std::string_view::npos;
}

cmark_node* TextNode(const std::string& s) {
  cmark_node* t = cmark_node_new(CMARK_NODE_TEXT);
  cmark_node_set_literal(t, s.c_str());
  return t;
}

void LinkifyText(cmark_node* text) {
  std::string s = cmark_node_get_literal(text);
  size_t done = 0;  // bytes of s already moved out in front of the node
  size_t from = 0;
  while (auto m = FindURL(s, from)) {
    size_t start = m->start;
    size_t len = m->len;
    if (start > 0 && IsAlnum(s[start - 1])) {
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

std::optional<URLMatch> FindURL(std::string_view text, size_t from) {
  for (size_t start = text.find("http", from); start != std::string_view::npos;
       start = text.find("http", start + 1)) {
    size_t host = start + 4;
    if (host < text.size() && text[host] == 's') ++host;
    if (text.substr(host, 3) != "://") continue;
    size_t end = AddressEnd(text, host + 3);
    if (end != std::string_view::npos) return URLMatch{start, end - start};
  }
  return std::nullopt;
}

void Linkify(cmark_node* doc) {
  std::vector<cmark_node*> texts;
  cmark_iter* it = cmark_iter_new(doc);
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* n = cmark_iter_get_node(it);
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_TEXT:
        texts.push_back(n);
        break;
      case CMARK_NODE_LINK:  // the text of links and images stays as it is
      case CMARK_NODE_IMAGE:
        cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
        break;
      default:
        break;
    }
  }
  cmark_iter_free(it);
  for (cmark_node* t : texts) LinkifyText(t);
}

}  // namespace mark::simple
