/*
 * Decides what survives sanitising by looking names up in allow-lists that Get builds once and
 * nothing changes afterwards. RuleFor gives an element's fate from its name alone. FilterAttr
 * picks a single check for the attribute, runs it on the value, then adds the scheme test for
 * attributes that hold addresses and cuts a style down to one fixed declaration. Names are
 * compared exactly, so callers must pass them in lower case. What the tables do not mention is
 * refused as an attribute and unwrapped as an element.
 */
#include "sanitize/policy.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>

#include "sanitize/values.h"
#include "util/strings.h"

namespace sanitize {

namespace {

using Check = std::function<bool(std::string_view)>;

// The words are copied into a set the returned check owns, so it can outlive the initializer list.
// Matching is exact and case-sensitive: with "left" in the list, "LEFT" fails.
Check OneOf(std::initializer_list<const char*> words) {
  std::set<std::string, std::less<>> set(words.begin(), words.end());
  return [set = std::move(set)](std::string_view v) { return set.contains(v); };
}

// Accepts the empty value too. An attribute with this check is restrained only by the later steps
// of FilterAttr.
bool Any(std::string_view) { return true; }

// attrs is keyed by element, then by attribute, and is consulted before global, which serves every
// element. The transparent std::less<> lets a string_view be looked up without building a string.
struct Tables {
  std::map<std::string, ElemRule, std::less<>> elems;
  std::map<std::string, Check, std::less<>> global;
  std::map<std::string, std::map<std::string, Check, std::less<>>, std::less<>> attrs;
};

// The tables live until the program ends, so FilterAttr may hold a pointer to a check inside them.
const Tables& Get() {
  static const Tables t = [] {
    Tables t;
    for (const char* e :
         {"article", "aside", "figure", "section", "summary", "h1", "h2", "h3", "h4", "h5", "h6",
          "hgroup", "br", "div", "hr", "p", "span", "wbr", "abbr", "acronym", "cite", "code",
          "dfn", "em", "figcaption", "mark", "s", "samp", "strong", "sub", "sup", "var", "b", "i",
          "pre", "small", "strike", "tt", "u", "rp", "rt", "ruby", "dl", "dt", "dd", "caption",
          "button", "nav",
          // Elements whose attributes are all optional.
          "details", "blockquote", "q", "del", "ins", "ol", "ul", "li", "table", "col",
          "colgroup", "thead", "tr", "tbody", "tfoot", "td", "th", "bdi", "audio", "video"}) {
      t.elems[e] = ElemRule::Keep;
    }
    // Elements that mean nothing, or something unwanted, without attributes.
    for (const char* e : {"a", "area", "img", "map", "time", "bdo", "meter", "progress", "source",
                          "track", "iframe"}) {
      t.elems[e] = ElemRule::KeepIfAttrs;
    }
    // Elements whose content is code, raw text or not meant to be shown.
    for (const char* e : {"script", "style", "title", "textarea", "noscript", "noembed",
                          "noframes", "xmp", "plaintext", "template", "object", "applet", "embed",
                          "select", "svg", "math"}) {
      // Assignment overwrites, so a name added to two of these loops would take the rule of the
      // later one.
      t.elems[e] = ElemRule::Drop;
    }

    t.global["dir"] = [](std::string_view v) {
      std::string l = util::ToLower(v);
      return l == "ltr" || l == "rtl";
    };
    t.global["lang"] = IsLang;
    t.global["id"] = IsID;
    t.global["title"] = IsParagraph;
    t.global["aria-description"] = Any;
    t.global["aria-label"] = Any;
    t.global["class"] = Any;
    t.global["style"] = Any;  // FilterAttr keeps only the allowed declarations

    const Check url = Any;  // the scheme check applies to every URL attribute
    const Check size = IsSize;
    const Check digits = IsDigits;
    const Check decimal = IsDecimal;
    const Check iso8601 = IsISO8601;
    const Check words = IsWords;
    const Check listType = OneOf({"circle", "disc", "square", "a", "A", "i", "I", "1"});
    const Check align = OneOf({"center", "justify", "left", "right", "char"});
    const Check valign = OneOf({"baseline", "bottom", "middle", "top"});
    // For boolean attributes: open="" and open="open" pass, open="true" does not. The word is
    // copied into the check, which therefore does not depend on the pointer.
    auto emptyOrWord = [](const char* w) {
      std::string word = w;
      return Check([word](std::string_view v) { return v.empty() || v == word; });
    };

    auto& a = t.attrs;
    a["details"] = {{"open", emptyOrWord("open")}};
    a["blockquote"] = {{"cite", url}};
    a["q"] = {{"cite", url}};
    a["a"] = {{"href", url}, {"rel", Any}};
    a["map"] = {{"name", IsName}};
    a["area"] = {{"alt", IsParagraph},
                 {"coords", IsCoords},
                 {"href", url},
                 {"rel", words},
                 {"shape", OneOf({"default", "circle", "rect", "poly"})}};
    // usemap must be "#" and then a valid name: "#nav" has "nav" tested, while plain "nav" fails.
    // srcset is not among the attributes of IsURLAttr, so IsSiteSrcSet is the only test its
    // addresses get.
    a["img"] = {{"usemap", [](std::string_view v) { return v.starts_with('#') && IsName(v.substr(1)); }},
                {"align", OneOf({"left", "right", "top", "texttop", "middle", "absmiddle",
                                 "baseline", "bottom", "absbottom"})},
                {"alt", IsParagraph},
                {"height", size},
                {"width", size},
                {"src", url},
                // The views of a picture of the site, as the media markup
                // names them: site paths only, never another host.
                {"srcset", IsSiteSrcSet},
                {"sizes", IsSizes}};
    a["time"] = {{"datetime", iso8601}};
    // Copies the global check, so global["dir"] must be set before this line; otherwise operator[]
    // would insert an empty function, which throws when called.
    a["bdi"] = {{"dir", t.global["dir"]}};
    a["bdo"] = {{"dir", t.global["dir"]}};
    // cite gets the paragraph check here, but IsURLAttr goes by name alone, so its scheme is
    // tested as well.
    a["del"] = a["ins"] = {{"cite", IsParagraph}, {"datetime", iso8601}};
    a["ol"] = a["ul"] = {{"type", listType}};
    a["li"] = {{"type", listType}, {"value", digits}};
    a["table"] = {{"height", size}, {"width", size}, {"summary", IsParagraph}};
    a["col"] = a["colgroup"] = {{"align", align}, {"height", size}, {"width", size},
                                {"span", digits},  {"valign", valign}};
    for (const char* e : {"thead", "tr", "tbody", "tfoot"}) a[e] = {{"align", align}, {"valign", valign}};
    a["td"] = a["th"] = {{"abbr", IsParagraph},
                         {"align", align},
                         {"colspan", digits},
                         {"rowspan", digits},
                         {"headers", words},
                         {"height", size},
                         {"width", size},
                         {"scope", OneOf({"row", "col", "rowgroup", "colgroup"})},
                         {"valign", valign},
                         {"nowrap", emptyOrWord("nowrap")}};
    a["meter"] = {{"value", decimal}, {"min", decimal},  {"max", decimal},
                  {"low", decimal},   {"high", decimal}, {"optimum", decimal}};
    a["progress"] = {{"value", decimal}, {"max", decimal}};
    a["audio"] = a["video"] = {{"autoplay", Any}, {"controls", Any}, {"height", Any},
                               {"loop", Any},     {"muted", Any},    {"poster", url},
                               {"preload", Any},  {"src", url},      {"width", Any}};
    a["source"] = {{"src", url}, {"type", Any}};
    a["track"] = {{"default", Any}, {"kind", Any}, {"label", Any}, {"src", url}, {"srclang", Any}};
    a["iframe"] = {
        {"src", AllowedEmbedSrc},
        {"allow", OneOf({"accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; "
                         "picture-in-picture; web-share"})},
        {"referrerpolicy", OneOf({"strict-origin-when-cross-origin"})},
        {"width", Any},
        {"height", Any},
        {"title", Any},
        {"frameborder", Any},
        {"allowfullscreen", Any}};
    return t;
  }();
  return t;
}

// The declarations of a style attribute that may stay: only "display: none",
// which hides content until the page's script reveals it.
std::optional<std::string> FilterStyle(std::string_view v) {
  // For "color:red; Display : NONE" the first declaration is passed over and the second, trimmed
  // and lower-cased, sets keep. "display:none !important" does not match, since the whole value
  // must be "none".
  bool keep = false;
  while (!v.empty()) {
    size_t end = v.find(';');
    std::string_view decl = v.substr(0, end);
    v = end == std::string_view::npos ? std::string_view{} : v.substr(end + 1);
    size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    if (util::ToLower(util::TrimSpace(decl.substr(0, colon))) == "display" &&
        util::ToLower(util::TrimSpace(decl.substr(colon + 1))) == "none") {
      keep = true;
    }
  }
  if (!keep) return std::nullopt;
  // A fixed text is returned, so no byte of the input's style reaches the output.
  return "display:none;";
}

// Goes by attribute name, whatever the element. A new attribute that holds an address must be
// added here too, or FilterAttr skips its scheme test.
bool IsURLAttr(std::string_view attr) {
  return attr == "href" || attr == "src" || attr == "cite" || attr == "poster";
}

}  // namespace

// An upper-case "SCRIPT" would not be found and would come back as Unwrap, keeping its content,
// instead of Drop.
ElemRule RuleFor(std::string_view elem) {
  const auto& elems = Get().elems;
  auto it = elems.find(elem);
  return it == elems.end() ? ElemRule::Unwrap : it->second;
}

std::optional<std::string> FilterAttr(std::string_view elem, std::string_view attr,
                                      std::string_view value) {
  const Tables& t = Get();
  const Check* check = nullptr;
  if (auto e = t.attrs.find(elem); e != t.attrs.end()) {
    if (auto c = e->second.find(attr); c != e->second.end()) check = &c->second;
  }
  // The global check is only a fallback: when the element has its own entry, that one decides
  // alone. So title on an iframe accepts anything, while on other elements it must pass
  // IsParagraph.
  if (check == nullptr) {
    auto g = t.global.find(attr);
    if (g == t.global.end()) return std::nullopt;
    check = &g->second;
  }
  if (!(*check)(value)) return std::nullopt;
  if (IsURLAttr(attr) && !AllowedURL(value)) return std::nullopt;
  if (attr == "style") return FilterStyle(value);
  return std::string(value);
}

bool AllowedURL(std::string_view url) {
  // Browsers ignore tabs and line ends inside a URL and control characters
  // around it, which would let "java\tscript:" through a plain prefix test;
  // such URLs are refused outright.
  for (char c : url) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
    // characters without this cast.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;
  }
  url = util::TrimSpace(url);
  // A colon marks a scheme only when it comes before any "/", "?" or "#": "img/a:b" stops at the
  // slash and is relative, "a:b" has the scheme "a" and is refused. An empty URL counts as
  // relative.
  size_t end = url.find_first_of(":/?#");
  if (end == std::string_view::npos || url[end] != ':') return true;  // relative
  std::string_view scheme = url.substr(0, end);
  // A first path segment with a colon that is no scheme is not a valid URL.
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  std::string s = util::ToLower(scheme);
  return s == "http" || s == "https" || s == "mailto";
}

bool AllowedEmbedSrc(std::string_view url) {
  constexpr std::string_view prefix = "https://www.youtube-nocookie.com/embed/";
  // The prefix is matched case-sensitively and without trimming, so a leading blank is refused.
  // The size test must come before the next character is read, as a URL that is just the prefix
  // has none.
  if (!AllowedURL(url) || !url.starts_with(prefix) || url.size() == prefix.size()) return false;
  const char c = url[prefix.size()];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

}  // namespace sanitize
