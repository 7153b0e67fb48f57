#include <cmark-gfm.h>

#include <string>
#include <string_view>
#include <utility>

#include "mark/simple/linear.h"
#include "mark/simple/node.h"
#include "mark/simple/simple.h"

namespace mark::simple {

namespace {

// The words of a teaser, gathered from a paragraph's text nodes. Inline
// markup splits a word into several nodes ("in _pink_." is "in ", "pink"
// and "."), so a word ends only at white space, a line end or the end of its
// paragraph, never at the edge of a node. A word is cut as soon as it cannot
// fit any more, so a long one is never held whole.
class Words {
 public:
  explicit Words(size_t limit) : limit_(limit) {}

  // Adds text to the current word, ending words at white space; stops at
  // the cut.
  void Add(std::string_view text) {
    for (char c : text) {
      if (kSpace.find(c) != std::string_view::npos) {
        End();
        continue;
      }
      word_ += c;
      // Each code point counts once: continuation bytes are not counted.
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++pending_;
      if (count_ + pending_ > limit_) {
        out_ += "\u2026";
        cut_ = true;
        return;
      }
    }
  }

  // Ends the current word: written with a blank before it.
  void End() {
    if (word_.empty() || cut_) return;
    out_ += ' ';
    out_ += word_;
    count_ += pending_;
    word_.clear();
    pending_ = 0;
  }

  bool Cut() const { return cut_; }
  std::string Take() {
    End();
    return std::move(out_);
  }

 private:
  static constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t limit_;
  size_t count_ = 0;    // code points of the words written
  size_t pending_ = 0;  // code points of word_
  std::string word_;
  std::string out_;
  bool cut_ = false;
};

// A line-break tag written as raw HTML ends a word as a line end does;
// other inline tags are markup around words and end none.
bool IsBreakTag(std::string_view html) {
  if (html.size() < 3 || html[0] != '<') return false;
  if ((html[1] != 'b' && html[1] != 'B') || (html[2] != 'r' && html[2] != 'R')) return false;
  return html.size() == 3 || html[3] == '>' || html[3] == '/' || html[3] == ' ' || html[3] == '\t' ||
         html[3] == '\n';
}

// Paragraphs of tight list items are shown as bare text, not as paragraphs,
// and so give no words.
bool CountsAsParagraph(cmark_node* p) {
  cmark_node* item = cmark_node_parent(p);
  if (item == nullptr || cmark_node_get_type(item) != CMARK_NODE_ITEM) return true;
  cmark_node* list = cmark_node_parent(item);
  return list == nullptr || !cmark_node_get_list_tight(list);
}

// An autolink in angle brackets: a link whose only child is its own address.
bool IsAutolink(cmark_node* link) {
  cmark_node* c = cmark_node_first_child(link);
  if (c == nullptr || cmark_node_next(c) != nullptr || cmark_node_get_type(c) != CMARK_NODE_TEXT) {
    return false;
  }
  std::string_view url = cmark_node_get_url(link);
  std::string_view text = cmark_node_get_literal(c);
  return url == text || (url.starts_with("mailto:") && url.substr(7) == text);
}

}  // namespace

util::Result<std::string> Teaser(std::string_view src, int limit) {
  if (limit <= 0) limit = 250;
  Doc doc = Parse(KeepLinear(src), CMARK_OPT_DEFAULT);
  if (!doc) return util::Fail("markdown parser failed");

  Words words(static_cast<size_t>(limit));
  int inPara = 0;
  int inAutolink = 0;  // autolinks give no words, nor does anything inside them
  cmark_iter* it = cmark_iter_new(doc.get());
  cmark_event_type ev;
  while (!words.Cut() && (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
    cmark_node* n = cmark_iter_get_node(it);
    cmark_node_type type = cmark_node_get_type(n);
    if (type == CMARK_NODE_PARAGRAPH) {
      if (CountsAsParagraph(n)) inPara += ev == CMARK_EVENT_ENTER ? 1 : -1;
      words.End();
      continue;
    }
    if (type == CMARK_NODE_LINK && IsAutolink(n)) {
      inAutolink += ev == CMARK_EVENT_ENTER ? 1 : -1;
      continue;
    }
    if (ev != CMARK_EVENT_ENTER || inPara == 0 || inAutolink > 0) continue;
    switch (type) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
        words.Add(cmark_node_get_literal(n));
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        words.End();
        break;
      case CMARK_NODE_HTML_INLINE:
        if (IsBreakTag(cmark_node_get_literal(n))) words.End();
        break;
      default:
        break;
    }
  }
  cmark_iter_free(it);
  return words.Take();
}

}  // namespace mark::simple
