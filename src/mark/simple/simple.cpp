#include "mark/simple/simple.h"

#include <cmark-gfm.h>

#include <cctype>
#include <string>

#include "mark/simple/autolink.h"
#include "mark/simple/blocks.h"
#include "mark/simple/linear.h"
#include "mark/simple/node.h"
#include "util/html.h"

namespace mark::simple {

namespace {

constexpr int kOptions = CMARK_OPT_SMART;

void Escape(std::string& out, std::string_view s) { util::AppendEscapedHTML(out, s); }

// A URL as an attribute value: characters outside the URL-safe set are
// percent-encoded, the rest HTML-escaped. URLs with a scheme that runs code
// or embeds content are left out.
void EscapeURL(std::string& out, std::string_view url) {
  std::string lower;
  for (char c : url.substr(0, 11)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view bad : {"javascript:", "vbscript:", "file:", "data:"}) {
    if (lower.starts_with(bad)) return;
  }
  static constexpr std::string_view kSafe = "-_.+!*(),%#@?=;:/$~";
  for (char c : url) {
    auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || kSafe.find(c) != std::string_view::npos) {
      out += c;
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '\'') {
      out += "&#x27;";
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
}

// The plain text of an image description.
std::string PlainText(cmark_node* image) {
  std::string out;
  cmark_iter* it = cmark_iter_new(image);
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
    cmark_node* n = cmark_iter_get_node(it);
    if (ev != CMARK_EVENT_ENTER) continue;
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
      case CMARK_NODE_HTML_INLINE:
        out += cmark_node_get_literal(n);
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        out += '\n';
        break;
      default:
        break;
    }
  }
  cmark_iter_free(it);
  return out;
}

void Title(std::string& out, cmark_node* n) {
  std::string_view title = cmark_node_get_title(n);
  if (title.empty()) return;
  out += " title=\"";
  Escape(out, title);
  out += '"';
}

// Writes one event of the walk over the tree. Returns the node whose end
// the walk is to jump to, skipping its children, or null.
cmark_node* Render(std::string& out, cmark_node* n, bool enter) {
  const char* lit = cmark_node_get_literal(n);
  std::string_view literal = lit != nullptr ? lit : "";
  switch (cmark_node_get_type(n)) {
    case CMARK_NODE_LIST: {
      bool ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
      int start = cmark_node_get_list_start(n);
      if (!enter) {
        out += ordered ? "</ol>\n" : "</ul>\n";
      } else if (!ordered) {
        out += "<ul>\n";
      } else if (start != 1) {
        out += "<ol start=\"" + std::to_string(start) + "\">\n";
      } else {
        out += "<ol>\n";
      }
      break;
    }
    case CMARK_NODE_ITEM:
      out += enter ? "<li>" : "</li>\n";
      break;
    case CMARK_NODE_TEXT:
    case CMARK_NODE_HTML_INLINE:  // raw HTML shows as text
    case CMARK_NODE_CODE_BLOCK:   // none are left after the rewrite; if
                                  // one were, it would show as its text
    case CMARK_NODE_HTML_BLOCK:
      Escape(out, literal);
      break;
    case CMARK_NODE_CODE:
      out += '`';
      Escape(out, literal);
      out += '`';
      break;
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK:
      out += "<br />\n";
      break;
    case CMARK_NODE_EMPH:
      out += enter ? "<em>" : "</em>";
      break;
    case CMARK_NODE_STRONG:
      out += enter ? "<strong>" : "</strong>";
      break;
    case CMARK_NODE_LINK:
      if (!enter) {
        out += "</a>";
        break;
      }
      out += "<a href=\"";
      EscapeURL(out, cmark_node_get_url(n));
      out += '"';
      Title(out, n);
      out += '>';
      break;
    case CMARK_NODE_IMAGE:
      if (!enter) break;
      out += "<img src=\"";
      EscapeURL(out, cmark_node_get_url(n));
      out += "\" alt=\"";
      Escape(out, PlainText(n));
      out += '"';
      Title(out, n);
      out += " />";
      return n;
    case CMARK_NODE_CUSTOM_INLINE: {  // markup made by the site-link form
      const char* own = enter ? cmark_node_get_on_enter(n) : cmark_node_get_on_exit(n);
      if (own != nullptr) out += own;
      break;
    }
    default:  // the document and paragraphs write only their content;
              // thematic breaks nothing
      break;
  }
  return nullptr;
}

}  // namespace

util::Result<Doc> ParseSimple(std::string_view src) {
  Doc doc = Parse(EscapeForeignBlocks(KeepLinear(src)), kOptions);
  if (!doc) return util::Fail("markdown parser failed");
  cmark_consolidate_text_nodes(doc.get());
  Linkify(doc.get());
  return doc;
}

std::string RenderSimple(cmark_node* doc) {
  std::string out;
  cmark_iter* it = cmark_iter_new(doc);
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
    cmark_node* n = cmark_iter_get_node(it);
    if (cmark_node* skip = Render(out, n, ev == CMARK_EVENT_ENTER)) {
      cmark_iter_reset(it, skip, CMARK_EVENT_EXIT);
    }
  }
  cmark_iter_free(it);
  return out;
}

util::Result<std::string> Simple(std::string_view src) {
  Doc doc = TRY(ParseSimple(src));
  return RenderSimple(doc.get());
}

}  // namespace mark::simple
