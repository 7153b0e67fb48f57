#include "mark/simple/linear.h"

#include <array>
#include <cstdint>
#include <vector>

#include "mark/simple/lines.h"

namespace mark::simple {

namespace {

// What the leading markers of a line allow.
struct Prefix {
  size_t escapeAt = std::string_view::npos;    // a marker beyond the column bound
  size_t blockStart = std::string_view::npos;  // first character after the markers, if
                                               // a "<" there surely opens an HTML block
};

// The length of the list or block quote marker at i, or 0; escapeAt is
// where a backslash turns it into text.
size_t MarkerAt(std::string_view line, size_t i, size_t& escapeAt, bool& ordered) {
  escapeAt = i;
  ordered = false;
  const char c = line[i];
  if (c == '>') return 1;
  if (c == '-' || c == '+' || c == '*') return EndsMarker(line, i + 1) ? 1 : 0;
  size_t j = i;
  while (j < line.size() && j - i < 9 && IsDigit(line[j])) ++j;
  if (j == i || j >= line.size() || (line[j] != '.' && line[j] != ')') || !EndsMarker(line, j + 1)) return 0;
  escapeAt = j;
  ordered = true;
  return j + 1 - i;
}

// The run of blanks and block quote and list markers that starts the line.
// Every block quote or list item that a line continues or opens takes at
// least one column of that run (a list item continued on a blank line takes
// none, but a blank line opens nothing), so no marker past kMaxMarkerColumn
// means no line ever reaches deeper than that. The run is read as widely as
// possible: whatever the parser takes as markers lies within it.
Prefix ScanPrefix(std::string_view line) {
  Prefix p;
  int col = 0;
  int gap = 0;                 // columns of blanks before the next marker
  bool opensHTMLBlock = true;  // false once the line may be paragraph text
  size_t i = 0;
  while (i < line.size()) {
    if (IsBlank(line[i])) {
      const int next = NextColumn(line[i], col);
      gap += next - col;
      col = next;
      ++i;
      continue;
    }
    // Indentation that makes code may also be a paragraph's continuation,
    // and an ordered list item other than "1." does not interrupt one.
    if (gap >= 4) opensHTMLBlock = false;
    gap = 0;
    size_t escapeAt;
    bool ordered;
    const size_t len = MarkerAt(line, i, escapeAt, ordered);
    // A thematic break is a leaf: nothing after it nests.
    if (len == 0 || (line[i] != '>' && !ordered && IsThematicBreak(line, i))) break;
    if (col >= kMaxMarkerColumn) {
      p.escapeAt = escapeAt;
      return p;
    }
    if (ordered) opensHTMLBlock = false;
    col += static_cast<int>(len);
    i += len;
  }
  if (opensHTMLBlock && gap < 4) p.blockStart = i;
  return p;
}

// Raw HTML that the inline parser searches for its end.
enum RawKind { kInstruction, kDeclaration, kCDATA, kRawKinds, kNotRaw = kRawKinds };

RawKind RawAt(std::string_view line, size_t i) {
  std::string_view rest = line.substr(i);
  if (rest.starts_with("<?")) return kInstruction;
  if (rest.starts_with("<![CDATA[")) return kCDATA;
  if (rest.size() >= 3 && rest[1] == '!' && ((rest[2] | 0x20) >= 'a' && (rest[2] | 0x20) <= 'z')) {
    return kDeclaration;
  }
  return kNotRaw;
}

// Per-byte notes of the first pass over a line.
enum Note : uint8_t { kNone, kOpenImage, kRaw };

// The state carried over the lines of a run of non-blank lines (a paragraph
// never spans a blank line, so what the parser scans per paragraph is
// bounded by what is counted here).
class Run {
 public:
  void Reset() {
    openImages_ = 0;
    raw_.fill(0);
  }

  // Appends line rewritten to out.
  void Rewrite(std::string_view line, std::string& out);

 private:
  void NoteImages(std::string_view line);

  int openImages_ = 0;
  std::array<int, kRawKinds> raw_{};
  std::vector<uint8_t> notes_;   // per byte of the line
  std::vector<size_t> brackets_;  // open "[" of the line; image openers have the low bit set
};

// Marks the "[" of every image opener in line that is not plainly closed on
// it: closed by a "]" with nothing between that could hide that "]" from the
// inline parser or make it close another bracket (a code span, raw HTML or
// autolink, or the destination of a link inside). Only those can stay on the
// parser's stack of openers.
void Run::NoteImages(std::string_view line) {
  brackets_.clear();
  size_t taint = 0;  // openers before this byte are not plainly closed
  for (size_t i = 0; i < line.size(); ++i) {
    switch (line[i]) {
      case '\\':
        ++i;
        break;
      case '`':
      case '<':
        taint = i + 1;
        break;
      case '!':
        if (i + 1 < line.size() && line[i + 1] == '[') brackets_.push_back((++i << 1) | 1);
        break;
      case '[':
        brackets_.push_back(i << 1);
        break;
      case ']':
        if (brackets_.empty()) break;
        if (size_t b = brackets_.back(); (b & 1) != 0 && (b >> 1) < taint) notes_[b >> 1] = kOpenImage;
        brackets_.pop_back();
        if (i + 1 < line.size() && line[i + 1] == '(') taint = i + 1;
        break;
      default:
        break;
    }
  }
  for (size_t b : brackets_) {
    if ((b & 1) != 0) notes_[b >> 1] = kOpenImage;
  }
}

void Run::Rewrite(std::string_view line, std::string& out) {
  const Prefix prefix = ScanPrefix(line);
  notes_.assign(line.size(), kNone);
  // A line that opens an HTML block is not read for inline constructs.
  if (prefix.blockStart < line.size() && line[prefix.blockStart] == '<' &&
      RawAt(line, prefix.blockStart) != kNotRaw) {
    out += line;
    return;
  }
  NoteImages(line);
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == '<' && i != prefix.blockStart && RawAt(line, i) != kNotRaw) {
      notes_[i] = kRaw;
    }
  }
  for (size_t i = 0; i < line.size(); ++i) {
    bool escape = i == prefix.escapeAt;
    if (notes_[i] == kOpenImage) escape = ++openImages_ > kMaxOpenImages;
    if (notes_[i] == kRaw) escape = ++raw_[RawAt(line, i)] > kMaxRawOpeners;
    if (escape) out += '\\';
    out += line[i];
  }
}

}  // namespace

std::string KeepLinear(std::string_view src) {
  std::string out;
  out.reserve(src.size() + src.size() / 16);
  Run run;
  ForEachLine(src, [&](std::string_view line, std::string_view end) {
    if (BlankFrom(line, 0)) run.Reset();
    run.Rewrite(line, out);
    out += end;
  });
  return out;
}

}  // namespace mark::simple
