// The tree builder of the sanitiser: reads tokens and hands the Writer a
// balanced sequence of start tags, text and end tags, nesting elements as a
// browser nests the content of a page body where that shapes the output:
//
// - An end tag closes the nearest open element of its name and everything
//   opened after it, unless a boundary lies between (a table, cell, caption
//   or object for most names; a table for table parts; a list for li); it is
//   then ignored. "</p>" with no open p gives an empty p, "</br>" a br.
// - Start tags close what they imply: p before block-level elements, li, dt
//   and dd before their like, rows, cells and table sections before theirs,
//   a before a, option before option, a heading directly before a heading.
// - Void elements never open. Raw-text elements (script, style, title,
//   textarea, iframe, xmp, noscript, noembed, noframes, plaintext) have their
//   content read as raw text by the tokenizer and never written.
// - Elements the policy drops take their whole content with them; so does
//   foreign content (svg, math), which HTML breaks out of as in a browser.
// - At most kMaxDepth elements are open, written or not. A start tag deeper
//   than that is not written; its content goes into the innermost open
//   element and its end tag still closes it, as in a browser that caps the
//   depth of its tree. Such elements are only counted by name: an end tag
//   closes one of its name first, and closing any open element closes them
//   all.
//
// Unlike a browser it never re-opens formatting elements that an end tag
// closed early ("<b><i>x</b>y" leaves y plain): re-opening copies elements
// with their attributes, which lets a small input make a huge output.
//
// Each token costs constant time plus the pops it causes, and each pop
// undoes one push: building is linear in the input, and the stack of open
// elements takes at most kMaxDepth small entries. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sanitize/tokenizer.h"
#include "sanitize/writer.h"

namespace sanitize {

class TreeBuilder {
 public:
  static constexpr size_t kMaxDepth = 512;

  TreeBuilder(Tokenizer& tokens, Writer& out) : tokens_(tokens), out_(out) {}

  // Reads every token and writes the result; all open elements are closed
  // at the end.
  void Run();

 private:
  enum class NS : uint8_t { HTML, SVG, MathML };
  // The kinds of scope: each ends at its own set of boundary elements.
  enum Scope { kDefault, kButton, kList, kTable, kForeign, kScopes };

  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Each element name seen, with the index in stack_ of the innermost open
  // element of that name (-1 when none is open). Entries stay put, so open
  // elements point at theirs instead of holding a copy of the name.
  using Names = std::unordered_map<std::string, int, NameHash, std::equal_to<>>;
  using NameSlot = Names::value_type;

  struct Open {
    NameSlot* name;
    int prevSame;              // index of the next open element below with this name
    uint16_t flags;            // what the tree builder knows of an HTML element
    NS ns;
    bool integration : 1;      // HTML content may go inside this foreign element
    bool dropped : 1;          // nothing inside is written
    bool written : 1;          // its start tag was written; its end tag is owed
  };

  void StartTag(Token& t);
  void EndTag(const Token& t);
  void Text(std::string_view text);

  void OpenForeign(const Token& t);
  void Push(std::string_view name, const std::vector<Attr>& attrs, uint16_t flags, NS ns,
            bool integration);
  void Pop();
  void PopTo(int index);
  bool Write(std::string_view name, const std::vector<Attr>& attrs);
  void CloseImplied(std::string_view name, uint16_t flags);
  void CloseNearest(std::initializer_list<std::string_view> names, Scope scope);

  int Nearest(std::string_view name) const;
  int InScope(std::string_view name, Scope scope) const;
  bool Bounds(Scope s, const Open& e) const;
  bool Dropped() const { return !stack_.empty() && stack_.back().dropped; }
  bool TopIsForeign() const { return !stack_.empty() && stack_.back().ns != NS::HTML; }
  bool InForeignContent() const { return TopIsForeign() && !stack_.back().integration; }

  Tokenizer& tokens_;
  Writer& out_;
  Names names_;
  std::vector<Open> stack_;       // open elements, written or not, innermost last
  std::vector<int> bounds_[kScopes];  // per scope, indices of the open boundaries, innermost last
  Names deep_;                     // open elements beyond kMaxDepth, counted by name
  int deepDropping_ = 0;          // of those, the ones whose content is dropped
  bool inRawText_ = false;        // the next end tag closes a raw-text element
  bool skipNewline_ = false;      // a line end right after <pre> is dropped
};

}  // namespace sanitize
