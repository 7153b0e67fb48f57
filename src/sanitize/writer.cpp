#include "sanitize/writer.h"

#include <optional>
#include <utility>

#include "sanitize/policy.h"
#include "util/html.h"

namespace sanitize {

namespace {

bool HasWord(std::string_view s, std::string_view word) {
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find_first_of(" \t\n\f\r", i);
    if (j == std::string_view::npos) j = s.size();
    if (s.substr(i, j - i) == word) return true;
    i = j + 1;
  }
  return false;
}

// Text or an attribute value, escaped. A carriage return (from "&#13;") is
// written as a reference too: a parser turns a raw one into a line feed, so
// the output would not read back as itself.
void Escape(std::string& out, std::string_view s) {
  for (size_t from = 0; from <= s.size();) {
    size_t cr = s.find('\r', from);
    util::AppendEscapedHTML(out, s.substr(from, cr == std::string_view::npos ? std::string_view::npos : cr - from));
    if (cr == std::string_view::npos) break;
    out += "&#13;";
    from = cr + 1;
  }
}

}  // namespace

bool Writer::StartTag(std::string_view name, const std::vector<Attr>& attrs) {
  const ElemRule rule = RuleFor(name);
  if (rule == ElemRule::Drop || rule == ElemRule::Unwrap) return false;

  std::vector<std::pair<std::string_view, std::string>> kept;
  bool hasHref = false;
  std::optional<size_t> rel;
  for (const Attr& a : attrs) {
    std::optional<std::string> v = FilterAttr(name, a.name, a.value);
    if (!v) continue;
    if (a.name == "href") hasHref = true;
    if (a.name == "rel") rel = kept.size();
    kept.emplace_back(a.name, std::move(*v));
  }
  // Links leave no ranking credit to where they point.
  if (hasHref && (name == "a" || name == "area")) {
    if (!rel) {
      kept.emplace_back("rel", "nofollow");
    } else if (!HasWord(kept[*rel].second, "nofollow")) {
      std::string& r = kept[*rel].second;
      r += r.empty() ? "nofollow" : " nofollow";
    }
  }
  if (rule == ElemRule::KeepIfAttrs && kept.empty()) return false;

  out_ += '<';
  out_ += name;
  for (const auto& [k, v] : kept) {
    out_ += ' ';
    out_ += k;
    out_ += "=\"";
    Escape(out_, v);
    out_ += '"';
  }
  out_ += '>';
  afterPre_ = name == "pre";
  return true;
}

void Writer::EndTag(std::string_view name) {
  out_ += "</";
  out_ += name;
  out_ += '>';
  afterPre_ = false;
}

void Writer::Text(std::string_view text) {
  if (text.empty()) return;
  // A browser drops the first line end after <pre>; a text that starts with
  // one needs another to keep it.
  if (afterPre_ && text.front() == '\n') out_ += '\n';
  afterPre_ = false;
  Escape(out_, text);
}

}  // namespace sanitize
