#include "sanitize/sanitize.h"

#include <gumbo.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sanitize/policy.h"

namespace sanitize {

namespace {

void Escape(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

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

class Writer {
 public:
  std::string out;

  void Children(const GumboVector& children) {
    for (unsigned i = 0; i < children.length; ++i) {
      Node(*static_cast<const GumboNode*>(children.data[i]));
    }
  }

 private:
  void Node(const GumboNode& n) {
    switch (n.type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
        Escape(out, n.v.text.text);
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        Element(n.v.element);
        break;
      default:  // comments, CDATA (only in foreign content, which is dropped)
        break;
    }
  }

  void Element(const GumboElement& el) {
    // Foreign content (SVG, MathML) is never kept, not even its text.
    if (el.tag_namespace != GUMBO_NAMESPACE_HTML) return;
    std::string_view name = TagName(el);
    ElemRule rule = name.empty() ? ElemRule::Unwrap : RuleFor(name);
    if (rule == ElemRule::Drop) return;
    if (rule == ElemRule::Unwrap) {
      Children(el.children);
      return;
    }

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
    if (rule == ElemRule::KeepIfAttrs && attrs.empty()) {
      Children(el.children);
      return;
    }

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
    if (IsVoid(el.tag)) return;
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
    if (el.tag != GUMBO_TAG_IFRAME) Children(el.children);
    out += "</";
    out += name;
    out += '>';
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

}  // namespace

std::string Sanitize(std::string_view html) {
  GumboOptions opts = kGumboDefaultOptions;
  opts.fragment_context = GUMBO_TAG_DIV;
  opts.fragment_namespace = GUMBO_NAMESPACE_HTML;
  std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> parsed(
      gumbo_parse_with_options(&opts, html.data(), html.size()),
      [](GumboOutput* o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
  Writer w;
  // A fragment is parsed into the children of an html element.
  if (parsed && parsed->root && parsed->root->type == GUMBO_NODE_ELEMENT) {
    w.Children(parsed->root->v.element.children);
  }
  return std::move(w.out);
}

}  // namespace sanitize
