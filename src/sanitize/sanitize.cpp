#include "sanitize/sanitize.h"

#include <gumbo.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sanitize/policy.h"
#include "util/html.h"

namespace sanitize {

namespace {

void Escape(std::string& out, std::string_view s) { util::AppendEscapedHTML(out, s); }

bool IsVoid(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
      return true;
    default:
      return false;
  }
}

// The lower-case name of an element; empty for names the parser does not
// know, which are never allowed.
std::string_view TagName(const GumboElement& el) {
  if (el.tag == GUMBO_TAG_UNKNOWN) return {};
  return gumbo_normalized_tagname(el.tag);
}

// Writes the allowed part of a tree. The walk keeps its own stack, so
// nesting as deep as the parser allows costs heap, not call stack.
class Writer {
 public:
  std::string out;

  void Children(const GumboVector& top) {
    struct Frame {
      const GumboVector* kids;
      unsigned next;
      std::string close;  // the end tag written when the children are done
    };
    std::vector<Frame> stack;
    stack.push_back({&top, 0, {}});
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next == f.kids->length) {
        out += f.close;
        stack.pop_back();
        continue;
      }
      const auto& n = *static_cast<const GumboNode*>(f.kids->data[f.next++]);
      switch (n.type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
          Escape(out, n.v.text.text);
          break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
          std::string close;
          if (Open(n.v.element, close)) stack.push_back({&n.v.element.children, 0, std::move(close)});
          break;
        }
        default:  // comments, CDATA (only in foreign content, which is dropped)
          break;
      }
    }
  }

 private:
  // Writes the start tag of el if it stays and sets close to its end tag.
  // True when the children are to be written next.
  bool Open(const GumboElement& el, std::string& close) {
    // Foreign content (SVG, MathML) is never kept, not even its text.
    if (el.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
    std::string_view name = TagName(el);
    ElemRule rule = name.empty() ? ElemRule::Unwrap : RuleFor(name);
    if (rule == ElemRule::Drop) return false;
    if (rule == ElemRule::Unwrap) return true;

    std::vector<std::pair<std::string_view, std::string>> attrs;
    bool hasHref = false;
    std::optional<size_t> rel;
    for (unsigned i = 0; i < el.attributes.length; ++i) {
      const auto* at = static_cast<const GumboAttribute*>(el.attributes.data[i]);
      std::optional<std::string> v = FilterAttr(name, at->name, at->value);
      if (!v) continue;
      if (std::string_view(at->name) == "href") hasHref = true;
      if (std::string_view(at->name) == "rel") rel = attrs.size();
      attrs.emplace_back(at->name, std::move(*v));
    }
    // Links leave no ranking credit to where they point.
    if (hasHref && (name == "a" || name == "area")) {
      if (!rel) {
        attrs.emplace_back("rel", "nofollow");
      } else if (!HasWord(attrs[*rel].second, "nofollow")) {
        std::string& r = attrs[*rel].second;
        r += r.empty() ? "nofollow" : " nofollow";
      }
    }
    if (rule == ElemRule::KeepIfAttrs && attrs.empty()) return true;

    out += '<';
    out += name;
    for (const auto& [k, v] : attrs) {
      out += ' ';
      out += k;
      out += "=\"";
      Escape(out, v);
      out += '"';
    }
    out += '>';
    if (IsVoid(el.tag)) return false;
    close = "</" + std::string(name) + ">";
    // The parser takes the first line end after <pre> as part of the tag;
    // a text that starts with one needs another to keep it.
    if (el.tag == GUMBO_TAG_PRE && el.children.length > 0) {
      const auto* first = static_cast<const GumboNode*>(el.children.data[0]);
      if ((first->type == GUMBO_NODE_TEXT || first->type == GUMBO_NODE_WHITESPACE) &&
          first->v.text.text[0] == '\n') {
        out += '\n';
      }
    }
    // An iframe's content is raw text for browsers without frames: never kept.
    if (el.tag == GUMBO_TAG_IFRAME) {
      out += close;
      return false;
    }
    return true;
  }

  static bool HasWord(std::string_view s, std::string_view word) {
    size_t i = 0;
    while (i < s.size()) {
      size_t j = s.find_first_of(" \t\n\f\r", i);
      if (j == std::string_view::npos) j = s.size();
      if (s.substr(i, j - i) == word) return true;
      i = j + 1;
    }
    return false;
  }
};

// The body element of a parsed document, or null.
const GumboNode* Body(const GumboOutput& doc) {
  if (doc.root == nullptr || doc.root->type != GUMBO_NODE_ELEMENT) return nullptr;
  const GumboVector& kids = doc.root->v.element.children;
  for (unsigned i = 0; i < kids.length; ++i) {
    const auto* n = static_cast<const GumboNode*>(kids.data[i]);
    if (n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == GUMBO_TAG_BODY) return n;
  }
  return nullptr;
}

}  // namespace

std::string Sanitize(std::string_view html) {
  // The text is parsed as the content of a body element that is already
  // open, which is how a browser reads markup placed in a page. (The
  // parser's own fragment mode reads uninitialised memory on tables.)
  std::string doc = "<body>";
  doc += html;
  GumboOptions opts = kGumboDefaultOptions;
  // Recorded parse errors each copy the stack of open elements, which makes
  // deeply nested input cost memory by the square of its depth.
  opts.max_errors = 0;
  std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> parsed(
      gumbo_parse_with_options(&opts, doc.data(), doc.size()),
      [](GumboOutput* o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
  Writer w;
  if (parsed) {
    if (const GumboNode* body = Body(*parsed)) w.Children(body->v.element.children);
  }
  return std::move(w.out);
}

}  // namespace sanitize
