/*
 * Turns the token stream into balanced writer calls, keeping a stack of open elements instead of a
 * tree. A start tag first closes what it implies and is then written and pushed; an end tag looks
 * up its element and pops down to it. Push and Pop keep two indexes in step with the stack, the
 * innermost position of a name and the boundaries of a scope, so a lookup never walks the stack.
 * Some state flows back to the tokenizer, which must have it before the next token is read.
 */
#include "sanitize/tree_builder.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "sanitize/policy.h"

namespace sanitize {

namespace {

// What the tree builder needs to know of an HTML element.
enum TagFlag : uint16_t {
  kVoid = 1 << 0,         // never has content
  kClosesP = 1 << 1,      // its start tag closes an open p
  kHeading = 1 << 2,      // h1 to h6
  kScopeEnd = 1 << 3,     // bounds every scope
  kListEnd = 1 << 4,      // bounds the scope of li, dt and dd as well
  kTableEnd = 1 << 5,     // bounds the scope of table parts
  kTablePart = 1 << 6,    // its end tag looks for it in table scope
  kBreaksOut = 1 << 7,    // its start tag leaves SVG and MathML content
  kIgnored = 1 << 8,      // its tags mean nothing inside a body
};

// The defaults stand for a name the table does not hold: its element is pushed and its content
// read as markup.
struct TagInfo {
  uint16_t flags = 0;
  ContentModel content = ContentModel::Markup;  // how its content is read
};

// The table is built once, on the first call. Its keys view string literals and the result refers
// to static storage, so both stay valid.
const TagInfo& Info(std::string_view name) {
  static const std::unordered_map<std::string_view, TagInfo> table = [] {
    std::unordered_map<std::string_view, TagInfo> t;
    // Flags add up over the calls: h1 ends with kClosesP, kHeading and kBreaksOut.
    auto add = [&t](std::initializer_list<std::string_view> names, uint16_t flag) {
      for (std::string_view n : names) t[n].flags |= flag;
    };
    add({"area", "base", "basefont", "bgsound", "br", "col", "embed", "hr", "img", "input",
         "keygen", "link", "meta", "param", "source", "track", "wbr"},
        kVoid);
    add({"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir",
         "div", "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main",
         "menu", "nav", "ol", "p", "search", "section", "summary", "ul", "h1", "h2", "h3", "h4",
         "h5", "h6", "pre", "listing", "form", "li", "dd", "dt", "plaintext", "table", "hr",
         "xmp"},
        kClosesP);
    add({"h1", "h2", "h3", "h4", "h5", "h6"}, kHeading);
    add({"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"},
        kScopeEnd);
    add({"ol", "ul", "dl"}, kListEnd);
    add({"html", "table", "template"}, kTableEnd);
    add({"table", "caption", "colgroup", "tbody", "thead", "tfoot", "tr", "td", "th"},
        kTablePart);
    add({"b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt",
         "em", "embed", "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li",
         "listing", "menu", "meta", "nobr", "ol", "p", "pre", "ruby", "s", "small", "span",
         "strong", "strike", "sub", "sup", "table", "tt", "u", "ul", "var"},
        kBreaksOut);
    add({"html", "head", "body", "frameset", "frame"}, kIgnored);
    for (std::string_view n : {"title", "textarea"}) t[n].content = ContentModel::RCData;
    for (std::string_view n : {"style", "xmp", "iframe", "noembed", "noframes", "noscript"}) {
      t[n].content = ContentModel::RawText;
    }
    t["script"].content = ContentModel::ScriptData;
    t["plaintext"].content = ContentModel::PlainText;
    return t;
  }();
  static const TagInfo none;
  auto it = table.find(name);
  return it == table.end() ? none : it->second;
}

// An exact comparison is enough, as the tokenizer lower-cases attribute names.
bool HasAttr(const std::vector<Attr>& attrs, std::string_view name) {
  return std::any_of(attrs.begin(), attrs.end(), [&](const Attr& a) { return a.name == name; });
}

// font leaves foreign content only when it carries presentation attributes.
bool BreaksOutOfForeign(const Token& t) {
  if (t.name == "font") {
    return HasAttr(t.attrs, "color") || HasAttr(t.attrs, "face") || HasAttr(t.attrs, "size");
  }
  return (Info(t.name).flags & kBreaksOut) != 0;
}

}  // namespace

void TreeBuilder::Run() {
  Token t;
  for (;;) {
    tokens_.Next(t);
    // Cleared before the token is handled, so the flag reaches only the token right after the
    // start tag; a comment in between uses it up.
    const bool skipNewline = std::exchange(skipNewline_, false);
    switch (t.kind) {
      case Token::Kind::StartTag:
        StartTag(t);
        break;
      case Token::Kind::EndTag:
        EndTag(t);
        break;
      case Token::Kind::Text: {
        std::string_view text = t.text;
        if (skipNewline && text.starts_with('\n')) text.remove_prefix(1);
        Text(text);
        break;
      }
      case Token::Kind::RawText:
      case Token::Kind::Comment:
        break;
      case Token::Kind::End:
        PopTo(0);
        return;
    }
    tokens_.SetForeignContent(TopIsForeign());
  }
}

void TreeBuilder::StartTag(Token& t) {
  // Tested first, so that an SVG title or style opens as a foreign element and does not switch the
  // tokenizer to raw text. A tag that breaks out pops to the nearest HTML element or integration
  // point, or empties the stack, and is then handled as HTML.
  if (InForeignContent()) {
    if (!BreaksOutOfForeign(t)) {
      OpenForeign(t);
      return;
    }
    while (InForeignContent()) Pop();
  }
  if (t.name == "image") t.name = "img";  // as every browser reads it
  const std::string_view name = t.name;
  const TagInfo& info = Info(name);
  if (info.flags & kIgnored) return;
  if (name == "svg" || name == "math") {
    OpenForeign(t);
    return;
  }
  // Runs before the tag is written so that the implied end tags come out first: "<p>a<hr>" closes
  // p, then writes hr.
  CloseImplied(name, info.flags);
  if (info.flags & kVoid) {
    Write(name, t.attrs);
    return;
  }
  // The element is closed at once, as its content is never written, and it is not pushed. The flag
  // makes EndTag swallow the end tag that the tokenizer leaves; otherwise, in
  // "<svg><title><title>x</title>", that tag would close the outer SVG title.
  if (info.content != ContentModel::Markup) {
    if (Write(name, t.attrs)) out_.EndTag(name);
    tokens_.SetContentModel(info.content, name);
    inRawText_ = true;
    return;
  }
  Push(name, t.attrs, info.flags, NS::HTML, false);
  skipNewline_ = name == "pre" || name == "listing";
}

void TreeBuilder::EndTag(const Token& t) {
  if (std::exchange(inRawText_, false)) return;  // ends content the tokenizer skipped
  const std::string_view name = t.name;
  // Elements past the depth cap are the innermost ones, so they are matched before the stack. The
  // drop rule is looked up by name as in Push, so both counters are undone evenly.
  if (auto it = deep_.find(name); it != deep_.end() && it->second > 0) {
    --it->second;
    if (RuleFor(name) == ElemRule::Drop) --deepDropping_;
    return;
  }
  if (TopIsForeign()) {
    // Foreign elements close by name down to the nearest HTML element;
    // beyond it the tag is read as HTML.
    const int at = Nearest(name);
    // bounds_[kForeign] holds the HTML elements. With div at 0, svg at 1 and g at 2, "</svg>"
    // finds 1 > 0 and pops both foreign elements, while "</div>" finds 0 and goes on to the HTML
    // rules.
    if (at >= 0 && (bounds_[kForeign].empty() || at > bounds_[kForeign].back())) {
      PopTo(at);
      return;
    }
  }
  if (name == "br") {
    Write("br", {});
    return;
  }
  if (name == "p") {
    if (const int at = InScope("p", kButton); at >= 0) {
      PopTo(at);
    } else if (Write("p", {})) {
      out_.EndTag("p");
    }
    return;
  }
  const uint16_t flags = Info(name).flags;
  if (flags & kHeading) {  // any heading closes the open one
    CloseNearest({"h1", "h2", "h3", "h4", "h5", "h6"}, kDefault);
    return;
  }
  const Scope scope = name == "li" ? kList : (flags & kTablePart) ? kTable : kDefault;
  if (const int at = InScope(name, scope); at >= 0) PopTo(at);
}

void TreeBuilder::Text(std::string_view text) {
  // The dropped bit covers elements on the stack, the counter those beyond the cap.
  if (!Dropped() && deepDropping_ == 0) out_.Text(text);
}

void TreeBuilder::CloseImplied(std::string_view name, uint16_t flags) {
  if (name == "li") {
    CloseNearest({"li"}, kList);
  } else if (name == "dd" || name == "dt") {
    CloseNearest({"dd", "dt"}, kList);
  } else if (name == "td" || name == "th") {
    CloseNearest({"td", "th"}, kTable);
  } else if (name == "tr") {
    CloseNearest({"tr"}, kTable);
  } else if (name == "tbody" || name == "thead" || name == "tfoot") {
    CloseNearest({"tbody", "thead", "tfoot"}, kTable);
  } else if (name == "a" || name == "button") {
    CloseNearest({name}, kDefault);
  } else if ((name == "option" || name == "optgroup") && !stack_.empty() &&
             stack_.back().name->first == "option") {
    Pop();
  }
  // p goes before the heading test: when h2 follows "<h1><p>", closing p leaves h1 on top, where
  // the next line can close it.
  if (flags & kClosesP) CloseNearest({"p"}, kButton);
  if ((flags & kHeading) && !stack_.empty() && (stack_.back().flags & kHeading)) Pop();
}

void TreeBuilder::CloseNearest(std::initializer_list<std::string_view> names, Scope scope) {
  int at = -1;
  // The highest index is the innermost match; -1 for every name closes nothing.
  for (std::string_view n : names) at = std::max(at, InScope(n, scope));
  if (at >= 0) PopTo(at);
}

void TreeBuilder::OpenForeign(const Token& t) {
  // Inside foreign content every element takes its parent's namespace; from
  // HTML only svg and math open it.
  const NS ns = InForeignContent() ? stack_.back().ns
                : t.name == "math" ? NS::MathML
                                   : NS::SVG;
  bool integration = false;
  if (ns == NS::SVG) {
    integration = t.name == "foreignobject" || t.name == "desc" || t.name == "title";
  } else if (t.name == "annotation-xml") {
    for (const Attr& a : t.attrs) {
      if (a.name != "encoding") continue;
      std::string enc = a.value;
      std::transform(enc.begin(), enc.end(), enc.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
      integration = enc == "text/html" || enc == "application/xhtml+xml";
    }
  } else {
    integration = t.name == "mi" || t.name == "mo" || t.name == "mn" || t.name == "ms" ||
                  t.name == "mtext";
  }
  if (t.selfClosing) return;  // no content, and foreign elements are never written
  // The flags stay 0 because the table describes HTML elements: an SVG element named caption must
  // not bound a scope.
  Push(t.name, t.attrs, 0, ns, integration);
}

// True means the caller owes an end tag. It must run before the element is pushed, while the top
// of the stack is still the parent. deepDropping_ needs no test, since it is above 0 only with a
// full stack. Void elements obey the cap too: with 512 open, a br is not written.
bool TreeBuilder::Write(std::string_view name, const std::vector<Attr>& attrs) {
  return !Dropped() && stack_.size() < kMaxDepth && out_.StartTag(name, attrs);
}

void TreeBuilder::Push(std::string_view name, const std::vector<Attr>& attrs, uint16_t flags,
                       NS ns, bool integration) {
  if (stack_.size() == kMaxDepth) {
    ++deep_[std::string(name)];
    if (RuleFor(name) == ElemRule::Drop) ++deepDropping_;
    return;
  }
  const int index = static_cast<int>(stack_.size());
  auto it = names_.find(name);
  if (it == names_.end()) it = names_.emplace(name, -1).first;
  // The new element heads the chain of its name. For div, p, div at 0, 1, 2 the slot of div goes
  // from -1 to 0 to 2, and the last div keeps prevSame 0 for Pop to restore. Dropped still sees
  // the parent here, so dropping is inherited.
  Open e{.name = &*it,
         .prevSame = std::exchange(it->second, index),
         .flags = flags,
         .ns = ns,
         .integration = integration,
         .dropped = Dropped() || RuleFor(name) == ElemRule::Drop,
         .written = ns == NS::HTML && Write(name, attrs)};
  // Indices are added in rising order, so Pop needs to compare only the last one of each list.
  for (int s = 0; s < kScopes; ++s) {
    if (Bounds(static_cast<Scope>(s), e)) bounds_[s].push_back(index);
  }
  stack_.push_back(e);
}

// Undoes one Push. The stack must not be empty.
void TreeBuilder::Pop() {
  // Elements beyond the depth cap lie inside the innermost one; they close
  // with it. A new table costs nothing while clearing a big one would cost
  // its size every time.
  if (!deep_.empty()) Names().swap(deep_);
  deepDropping_ = 0;
  // e refers into stack_, so it must be finished with before pop_back.
  const Open& e = stack_.back();
  if (e.written) out_.EndTag(e.name->first);
  e.name->second = e.prevSame;
  const int index = static_cast<int>(stack_.size()) - 1;
  for (auto& b : bounds_) {
    if (!b.empty() && b.back() == index) b.pop_back();
  }
  stack_.pop_back();
}

// Closes the element at index too, so 0 empties the stack. A lookup result of -1 must not be
// passed on.
void TreeBuilder::PopTo(int index) {
  while (static_cast<int>(stack_.size()) > index) Pop();
}

// A name whose elements have all closed keeps its entry with -1, the same answer as for a name
// never seen.
int TreeBuilder::Nearest(std::string_view name) const {
  auto it = names_.find(name);
  return it == names_.end() ? -1 : it->second;
}

// The index of the innermost open element named name when no boundary of
// scope lies above it, else -1.
int TreeBuilder::InScope(std::string_view name, Scope scope) const {
  const int at = Nearest(name);
  if (at < 0) return -1;
  // Equality lets a boundary be closed by its own tag, as table is. With li at 0 and ul at 1, a
  // new li finds 0 below the list boundary 1, gets -1 and nests.
  return bounds_[scope].empty() || at >= bounds_[scope].back() ? at : -1;
}

bool TreeBuilder::Bounds(Scope s, const Open& e) const {
  if (s == kForeign) return e.ns == NS::HTML;
  // With p, svg and foreignobject open, a div inside finds the boundary at 2 above p at 0 and
  // leaves p open. Table parts look past this boundary.
  if (e.integration) return s != kTable;
  switch (s) {
    case kDefault:
      return e.flags & kScopeEnd;
    case kButton:
      return (e.flags & kScopeEnd) || e.name->first == "button";
    case kList:
      return e.flags & (kScopeEnd | kListEnd);
    case kTable:
      return e.flags & kTableEnd;
    default:
      return false;
  }
}

}  // namespace sanitize
