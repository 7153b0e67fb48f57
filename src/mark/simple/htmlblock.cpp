/*
 * Decides, from the text of a single line, whether CommonMark would start an HTML block there.
 * Fixed openings are tested first, then a TagReader reads the tag name for lookup in two
 * lower-case tables, and last IsLoneTag may read the whole tag afresh. The reader is a small
 * copyable cursor over the caller's text, so stepping back means assigning an earlier copy. No
 * state outlives a call.
 */
#include "mark/simple/htmlblock.h"

#include <algorithm>

#include "util/strings.h"

namespace mark::simple {

namespace {

// The element names that open an HTML block wherever they start a line.
constexpr std::string_view kBlockNames[] = {
    "address", "article", "aside",    "base",     "basefont", "blockquote", "body",     "caption",
    "center",  "col",     "colgroup", "dd",       "details",  "dialog",     "dir",      "div",
    "dl",      "dt",      "fieldset", "figcaption", "figure", "footer",     "form",     "frame",
    "frameset", "h1",     "h2",       "h3",       "h4",       "h5",         "h6",       "head",
    "header",  "hr",      "html",     "iframe",   "legend",   "li",         "link",     "main",
    "menu",    "menuitem", "nav",     "noframes", "ol",       "optgroup",   "option",   "p",
    "param",   "section", "summary",  "table",    "tbody",    "td",         "tfoot",    "th",
    "thead",   "title",   "tr",       "track",    "ul"};

// Elements whose content the HTML block keeps verbatim.
constexpr std::string_view kRawNames[] = {"script", "pre", "style"};

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAlnum(char c) { return IsAlpha(c) || (c >= '0' && c <= '9'); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Lowers s only, so prefix must be given in lower case: "![CDATA[x" matches "![cdata[".
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && util::ToLower(s.substr(0, prefix.size())) == prefix;
}

template <size_t N>
bool OneOf(std::string_view name, const std::string_view (&names)[N]) {
  std::string lower = util::ToLower(name);
  return std::find(std::begin(names), std::end(names), lower) != std::end(names);
}

class TagReader {
 public:
  explicit TagReader(std::string_view s) : s_(s) {}

  bool AtEnd() const { return i_ >= s_.size(); }
  // The '\0' returned at the end is no letter, digit or mark of a tag, so loops that test Peek
  // against those stop there by themselves.
  char Peek() const { return AtEnd() ? '\0' : s_[i_]; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++i_;
    return true;
  }
  // Skips white space; returns whether there was any.
  bool SkipSpace() {
    size_t from = i_;
    while (!AtEnd() && IsSpace(s_[i_])) ++i_;
    return i_ > from;
  }
  // A tag name: a letter, then letters, digits and hyphens.
  std::string_view Name() {
    size_t from = i_;
    // Nothing is consumed on failure, and the empty name matches no table entry.
    if (!IsAlpha(Peek())) return {};
    while (IsAlnum(Peek()) || Peek() == '-') ++i_;
    return s_.substr(from, i_ - from);
  }
  bool AttributeName() {
    auto start = [](char c) { return IsAlpha(c) || c == '_' || c == ':'; };
    if (!start(Peek())) return false;
    while (start(Peek()) || IsAlnum(Peek()) || Peek() == '.' || Peek() == '-') ++i_;
    return true;
  }
  bool AttributeValue() {
    char quote = Peek();
    if (quote == '"' || quote == '\'') {
      // The closing quote must be on this line. A quoted value may be empty, an unquoted one may
      // not.
      size_t end = s_.find(quote, i_ + 1);
      if (end == std::string_view::npos) return false;
      i_ = end + 1;
      return true;
    }
    size_t from = i_;
    // AtEnd is needed here: the '\0' from Peek is not among the stopping characters, so without it
    // the loop would run past the end.
    while (!AtEnd() && !IsSpace(Peek()) && std::string_view("\"'=<>`").find(Peek()) == std::string_view::npos) {
      ++i_;
    }
    return i_ > from;
  }
  std::string_view Rest() const { return s_.substr(std::min(i_, s_.size())); }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

// A complete start tag (with its attributes) or end tag, then nothing but
// blanks to the end of the line.
bool IsLoneTag(std::string_view text) {
  TagReader r(text);
  r.Take('<');
  bool closing = r.Take('/');
  if (r.Name().empty()) return false;
  if (!closing) {
    // Attributes, each after white space, each with an optional value.
    while (true) {
      TagReader before = r;
      if (!r.SkipSpace() || !r.AttributeName()) {
        r = before;
        break;
      }
      // White space after a name may precede "=" or the next attribute. In "<a b c>" the blank
      // after b is given back, or the next round would miss the white space it requires before c.
      TagReader afterName = r;
      r.SkipSpace();
      if (!r.Take('=')) {
        r = afterName;
        continue;
      }
      r.SkipSpace();
      // Once "=" is taken a value must follow, so "<a b=>" is no tag.
      if (!r.AttributeValue()) return false;
    }
  }
  r.SkipSpace();
  if (!closing) r.Take('/');
  if (!r.Take('>')) return false;
  std::string_view rest = r.Rest();
  return std::all_of(rest.begin(), rest.end(), [](char c) { return c == ' ' || c == '\t' || c == '\f'; });
}

}  // namespace

bool OpensHTMLBlock(std::string_view text, HTMLBlocks kinds) {
  if (!text.starts_with('<')) return false;
  std::string_view rest = text.substr(1);
  if (rest.starts_with("!--") || rest.starts_with('?') || StartsWithNoCase(rest, "![cdata[")) return true;
  if (rest.size() >= 2 && rest[0] == '!' && rest[1] >= 'A' && rest[1] <= 'Z') return true;

  TagReader r(rest);
  bool closing = r.Take('/');
  std::string_view name = r.Name();
  char next = r.Peek();
  // The name must end here for a table match: "<pre/>" is no raw opening, while a block name such
  // as "<div/>" is also accepted before "/>".
  bool nameEnds = r.AtEnd() || IsSpace(next) || next == '>';
  if (!closing && nameEnds && OneOf(name, kRawNames)) return true;
  if ((nameEnds || r.Rest().starts_with("/>")) && OneOf(name, kBlockNames)) return true;
  // Takes text, not rest, because IsLoneTag reads the "<" itself. Under kAll "<b>" opens a block,
  // but "<b>x" does not.
  return kinds == HTMLBlocks::kAll && IsLoneTag(text);
}

}  // namespace mark::simple
