#include "mark/simple/blocks.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "mark/simple/htmlblock.h"
#include "mark/simple/lines.h"

namespace mark::simple {

namespace {

// Code spans and backtick fences go at once: every backtick not yet escaped
// gets a backslash.
std::string EscapeBackticks(std::string_view src) {
  std::string out;
  out.reserve(src.size());
  size_t slashes = 0;
  for (char c : src) {
    if (c == '`' && slashes % 2 == 0) out += '\\';
    slashes = c == '\\' ? slashes + 1 : 0;
    out += c;
  }
  return out;
}

// A position in a line, counted in bytes and in columns the way CommonMark
// counts them: a tab reaches the next multiple of 4 and may be consumed in
// part, the rest of it then being indentation of what follows.
class Cursor {
 public:
  explicit Cursor(std::string_view line) : line_(line) {}

  size_t Pos() const { return pos_; }
  bool RestBlank() const { return BlankFrom(line_, pos_); }

  // Columns of white space from here to the next other character.
  int Indent() const {
    int col = charCol_;
    for (size_t i = pos_; i < line_.size() && IsBlank(line_[i]); ++i) col = NextColumn(line_[i], col);
    return col - col_;
  }

  void Advance(int columns) {
    while (columns > 0 && pos_ < line_.size()) {
      int end = NextColumn(line_[pos_], charCol_);
      if (end - col_ > columns) {  // into a tab
        col_ += columns;
        return;
      }
      columns -= end - col_;
      col_ = charCol_ = end;
      ++pos_;
    }
  }

  void SkipBlanks() {
    while (pos_ < line_.size() && IsBlank(line_[pos_])) Advance(1);
  }

  // Moves past a list marker of len bytes and the white space after it that
  // belongs to the marker; returns the columns taken from the marker's start.
  int SkipMarker(size_t len) {
    int start = col_;
    Advance(static_cast<int>(len));
    Cursor afterMarker = *this;
    while (col_ - afterMarker.col_ <= 5 && pos_ < line_.size() && IsBlank(line_[pos_])) Advance(1);
    int spaces = col_ - afterMarker.col_;
    if (spaces >= 5 || spaces < 1 || pos_ >= line_.size()) {
      // Content indented further, or none: the item's content starts one
      // column after the marker.
      *this = afterMarker;
      if (spaces > 0) Advance(1);
      return static_cast<int>(len) + 1;
    }
    return col_ - start;
  }

 private:
  std::string_view line_;
  size_t pos_ = 0;   // byte at the cursor
  int col_ = 0;      // column of the cursor
  int charCol_ = 0;  // column where the byte at pos_ starts; below col_ inside a tab
};

size_t RunOf(std::string_view line, size_t at, char c) {
  size_t i = at;
  while (i < line.size() && line[i] == c) ++i;
  return i - at;
}

bool IsATXHeading(std::string_view line, size_t at) {
  size_t n = RunOf(line, at, '#');
  return n >= 1 && n <= 6 && EndsMarker(line, at + n);
}

bool IsSetextUnderline(std::string_view line, size_t at) {
  return BlankFrom(line, at + RunOf(line, at, line[at]));
}

// Whether the line, at its first non-blank character at (indented less than
// four columns), opens a block that the dialect does not know. Some of those
// cannot interrupt a paragraph; an underline only exists below one.
bool OpensForeignBlock(std::string_view line, size_t at, bool inParagraph) {
  switch (line[at]) {
    case '>':
      return true;
    case '#':
      return IsATXHeading(line, at);
    case '~':
      return RunOf(line, at, '~') >= 3;
    case '<':
      return OpensHTMLBlock(line.substr(at), inParagraph ? HTMLBlocks::kInterruptingParagraph
                                                         : HTMLBlocks::kAll);
    case '=':
      return inParagraph && IsSetextUnderline(line, at);
    case '-':
      return (inParagraph && IsSetextUnderline(line, at)) || IsThematicBreak(line, at);
    case '*':
    case '_':
      return IsThematicBreak(line, at);
    default:
      return false;
  }
}

struct ListMarker {
  size_t len;       // bytes of the marker
  size_t escapeAt;  // where a backslash makes the marker text
};

// The list marker at the first non-blank character at. An item that
// interrupts a paragraph must have content, and if ordered start at 1.
std::optional<ListMarker> FindListMarker(std::string_view line, size_t at, bool inParagraph) {
  size_t i = at;
  size_t escapeAt = at;
  if (line[i] == '*' || line[i] == '-' || line[i] == '+') {
    ++i;
  } else if (IsDigit(line[i])) {
    long start = 0;
    for (int digits = 0; digits < 9 && i < line.size() && IsDigit(line[i]); ++digits, ++i) {
      start = start * 10 + (line[i] - '0');
    }
    if (i >= line.size() || (line[i] != '.' && line[i] != ')')) return std::nullopt;
    if (inParagraph && start != 1) return std::nullopt;
    escapeAt = i++;
  } else {
    return std::nullopt;
  }
  if (!EndsMarker(line, i)) return std::nullopt;
  if (inParagraph && BlankFrom(line, i)) return std::nullopt;
  return ListMarker{i - at, escapeAt};
}

// The state carried from line to line: the open list items and whether the
// innermost open block is a paragraph.
class Scanner {
 public:
  // Appends line (without its line end) rewritten to out.
  void Rewrite(std::string_view line, std::string& out);

 private:
  struct Item {
    int indent;     // columns a line needs to continue the item
    bool hasChild;  // false while the item is only its marker line
  };
  std::vector<Item> items_;
  bool paragraph_ = false;
};

void Scanner::Rewrite(std::string_view line, std::string& out) {
  Cursor cur(line);
  size_t matched = 0;
  for (; matched < items_.size(); ++matched) {
    const Item& item = items_[matched];
    if (cur.Indent() >= item.indent) {
      cur.Advance(item.indent);
    } else if (cur.RestBlank() && item.hasChild) {
      cur.SkipBlanks();
    } else {
      break;
    }
  }
  const bool allMatched = matched == items_.size();
  bool inParagraph = allMatched && paragraph_ && !cur.RestBlank();
  bool afterParagraph = paragraph_;  // indentation continues the paragraph
  bool opened = false;
  size_t copied = 0;  // bytes of line already in out
  auto insertBackslash = [&](size_t at) {
    out.append(line, copied, at - copied);
    out += '\\';
    copied = at;
  };

  bool codeAfterMarker = false;  // the item opened last begins with stripped code
  while (!cur.RestBlank()) {
    int indent = cur.Indent();
    if (indent >= 4) {
      if (afterParagraph) break;
      // Indented code: without its indentation it reads as text, or as
      // whatever else the line then starts.
      out.append(line, copied, cur.Pos() - copied);
      cur.Advance(4);
      copied = cur.Pos();
      codeAfterMarker = opened;
      continue;
    }
    // Right after a marker, the blanks left once the code's indentation is
    // gone belong to the marker: the item's content starts after them.
    if (codeAfterMarker) items_.back().indent += indent;
    codeAfterMarker = false;
    cur.SkipBlanks();
    size_t at = cur.Pos();
    if (OpensForeignBlock(line, at, inParagraph)) {
      insertBackslash(at);
      break;
    }
    auto marker = FindListMarker(line, at, inParagraph);
    if (!marker) break;
    if ((opened ? items_.size() : matched) >= kMaxListDepth) {
      insertBackslash(marker->escapeAt);
      break;
    }
    if (!opened) items_.resize(matched);
    opened = true;
    if (!items_.empty()) items_.back().hasChild = true;
    items_.push_back(Item{indent + cur.SkipMarker(marker->len), false});
    inParagraph = afterParagraph = false;
  }
  out.append(line, copied);

  // A text line that continues a paragraph lazily leaves every block open;
  // any other line closes the items it did not continue.
  const bool blank = cur.RestBlank();
  if (!allMatched && !opened && paragraph_ && !blank) return;
  if (!opened) items_.resize(matched);
  paragraph_ = !blank;
  if (!blank && !items_.empty()) items_.back().hasChild = true;
}

}  // namespace

std::string EscapeForeignBlocks(std::string_view text) {
  std::string src = EscapeBackticks(text);
  std::string out;
  out.reserve(src.size() + src.size() / 8);
  Scanner scanner;
  ForEachLine(src, [&](std::string_view line, std::string_view end) {
    scanner.Rewrite(line, out);
    out += end;
  });
  return out;
}

}  // namespace mark::simple
