/*
 * Reads HTML with a small, strict parser and reports the first departure from the expected form.
 * Walk does the parsing: it keeps a stack of open elements, measures the nesting and hands each
 * start tag, with its attribute values already decoded, to an optional callback. ReadShape passes
 * no callback and so checks form alone, while FindUnsafe passes CheckElement, whose non-empty
 * answer stops the walk like a syntax error. No state outlives a call.
 */
#include "sanitize/output_check.h"

#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace sanitize::testing {

namespace {

using Attrs = std::vector<std::pair<std::string, std::string>>;
using OnStart = std::function<std::string(const std::string&, const Attrs&)>;

// Walk does not put these on its stack, so an end tag for one of them counts as unmatched.
const std::set<std::string, std::less<>> kVoid = {"area", "br", "col", "hr", "img",
                                                  "source", "track", "wbr"};

// The elements a published body may hold.
const std::set<std::string, std::less<>> kAllowed = {
    "article", "aside",   "figure", "section", "summary",  "h1",       "h2",     "h3",
    "h4",      "h5",      "h6",     "hgroup",  "br",       "div",      "hr",     "p",
    "span",    "wbr",     "abbr",   "acronym", "cite",     "code",     "dfn",    "em",
    "figcaption", "mark", "s",      "samp",    "strong",   "sub",      "sup",    "var",
    "b",       "i",       "pre",    "small",   "strike",   "tt",       "u",      "rp",
    "rt",      "ruby",    "dl",     "dt",      "dd",       "caption",  "details", "blockquote",
    "q",       "a",       "map",    "area",    "img",      "time",     "bdi",    "bdo",
    "del",     "ins",     "ol",     "ul",      "li",       "table",    "col",    "colgroup",
    "thead",   "tr",      "tbody",  "tfoot",   "td",       "th",       "meter",  "progress",
    "button",  "nav",     "audio",  "video",   "source",   "track",    "iframe"};

// Attributes whose value a browser may load or follow as a URL.
const std::set<std::string, std::less<>> kURLAttrs = {
    "href",  "src",     "cite",    "poster",   "action", "formaction", "background",
    "data",  "codebase", "longdesc", "dynsrc", "lowsrc", "ping",       "manifest",
    "icon",  "xlink:href", "profile", "classid", "archive", "itemtype", "srcset"};

// Capitals are left out on purpose of the strict form: an upper-case tag yields an empty name and
// fails. The colon lets a name such as xlink:href be read whole and then looked up.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == ':';
}

// Decodes the five escapes the output may hold; false on any other "&".
bool Unescape(std::string_view s, std::string& out) {
  static const std::pair<std::string_view, char> kEscapes[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#13;", '\r'}};
  // Walk reuses one buffer for every run of text, so the last run has to go first.
  out.clear();
  // Decodes once, left to right, and does not look again at what it has written: &amp;lt; becomes
  // &lt; and stays so.
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    bool known = false;
    for (const auto& [esc, c] : kEscapes) {
      if (s.substr(i).starts_with(esc)) {
        out += c;
        i += esc.size();
        known = true;
        break;
      }
    }
    if (!known) return false;
  }
  return true;
}

// Walks html, calling onStart for each start tag; checks the shape.
Shape Walk(std::string_view html, const OnStart& onStart) {
  Shape shape;
  std::vector<std::string> open;
  std::string scratch;
  size_t i = 0;
  // Captures i by reference, so the message gives the position reached at the time of the failure.
  // The depth found so far is returned with it.
  auto fail = [&](std::string what) {
    shape.error = what + " at byte " + std::to_string(i);
    return shape;
  };
  while (i < html.size()) {
    size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) lt = html.size();
    std::string_view text = html.substr(i, lt - i);
    if (text.find('>') != std::string_view::npos) return fail("bare > in text");
    if (!Unescape(text, scratch)) return fail("unknown reference in text");
    i = lt;
    if (i == html.size()) break;
    ++i;
    const bool end = i < html.size() && html[i] == '/';
    if (end) ++i;
    std::string name;
    while (i < html.size() && IsNameChar(html[i])) name += html[i++];
    // Also refuses comments, doctypes and processing instructions, whose first character after the
    // angle is no name character.
    if (name.empty()) return fail("tag without a name");
    Attrs attrs;
    // Takes exactly one space before each attribute; a second one leads to an empty name. End tags
    // skip the loop, so one with attributes fails below as unterminated, as does a start tag with
    // a closing slash.
    while (!end && i < html.size() && html[i] == ' ') {
      ++i;
      std::string attr;
      while (i < html.size() && IsNameChar(html[i])) attr += html[i++];
      if (attr.empty() || html.substr(i, 2) != "=\"") return fail("malformed attribute");
      i += 2;
      size_t close = html.find('"', i);
      if (close == std::string_view::npos) return fail("unclosed attribute value");
      std::string_view raw = html.substr(i, close - i);
      if (raw.find_first_of("<>") != std::string_view::npos) return fail("bare < or > in value");
      std::string value;
      if (!Unescape(raw, value)) return fail("unknown reference in value");
      attrs.emplace_back(std::move(attr), std::move(value));
      i = close + 1;
    }
    if (i >= html.size() || html[i] != '>') return fail("unterminated tag");
    ++i;
    if (end) {
      // Only the innermost open element may be closed: with b and then i open, an end tag for b
      // fails.
      if (open.empty() || open.back() != name) return fail("end tag </" + name + "> unmatched");
      open.pop_back();
      continue;
    }
    if (onStart) {
      if (std::string err = onStart(name, attrs); !err.empty()) return fail(err);
    }
    if (!kVoid.contains(name)) {
      open.push_back(name);
      shape.depth = std::max(shape.depth, static_cast<int>(open.size()));
    } else {
      // A void element is never pushed but still counts as a level: a br inside a p gives depth 2.
      shape.depth = std::max(shape.depth, static_cast<int>(open.size()) + 1);
    }
  }
  if (!open.empty()) return fail("<" + open.back() + "> left open");
  return shape;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The scheme of a URL as a browser's URL parser finds it, lower case, or
// empty for a relative URL.
std::string SchemeOf(std::string_view url) {
  // Tabs and line ends go before the ends are trimmed, so a tab inside "javascript" cannot hide
  // the scheme.
  std::string s;
  for (char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') s += c;  // removed anywhere
  }
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  s = s.substr(b, e - b);
  std::string scheme;
  // Any character that cannot be in a scheme, met before a colon, makes the URL relative: "a/b:c"
  // stops at the slash, "1http:x" at its leading digit.
  for (char c : s) {
    if (c == ':') return scheme;
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool more = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!alpha && !(more && !scheme.empty())) return "";
    scheme += Lower(c);
  }
  return "";
}

// Has the signature Walk expects of its callback: an empty string lets the walk go on.
std::string CheckElement(const std::string& name, const Attrs& attrs) {
  if (!kAllowed.contains(name)) return "element <" + name + "> not allowed";
  for (const auto& [attr, value] : attrs) {
    if (attr.starts_with("on")) return "handler " + attr;
    if (attr == "srcdoc") return "srcdoc";
    if (attr == "style" && value != "display:none;") return "style \"" + value + "\"";
    if (kURLAttrs.contains(attr)) {
      const std::string scheme = SchemeOf(value);
      if (!scheme.empty() && scheme != "http" && scheme != "https" && scheme != "mailto") {
        return attr + " with scheme " + scheme;
      }
    }
    // Stricter than the scheme test above, which an https address on another host passes. The
    // prefix runs on past the host's closing slash, so a longer host name that merely begins the
    // same way fails.
    if (name == "iframe" && attr == "src" &&
        !value.starts_with("https://www.youtube-nocookie.com/embed/")) {
      return "iframe src " + value;
    }
  }
  return "";
}

}  // namespace

Shape ReadShape(std::string_view html) { return Walk(html, nullptr); }

std::string FindUnsafe(std::string_view html) { return Walk(html, CheckElement).error; }

}  // namespace sanitize::testing
