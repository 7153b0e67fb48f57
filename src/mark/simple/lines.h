// Lines of Markdown source as the block parser sees them: where they end,
// and the characters that start block markers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace mark::simple {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The column after character c when c starts at column col: a tab reaches
// the next multiple of 4.
inline int NextColumn(char c, int col) { return c == '\t' ? col + 4 - col % 4 : col + 1; }

inline bool BlankFrom(std::string_view line, size_t i) {
  return std::all_of(line.begin() + static_cast<std::ptrdiff_t>(i), line.end(), IsBlank);
}

// The white space that must follow a list or heading marker; the end of the
// line counts as such too.
inline bool EndsMarker(std::string_view line, size_t i) { return i >= line.size() || IsBlank(line[i]); }

// Whether the line from at on is a thematic break made of line[at]: three
// or more of it, with nothing but blanks between.
inline bool IsThematicBreak(std::string_view line, size_t at) {
  const char mark = line[at];
  size_t marks = 0;
  for (size_t i = at; i < line.size(); ++i) {
    if (line[i] == mark) {
      ++marks;
    } else if (!IsBlank(line[i])) {
      return false;
    }
  }
  return marks >= 3;
}

// Calls f(line, end) for each line of src in order, line without its line
// end ("\n", "\r" or "\r\n") and end the line end itself (empty after the
// last line when src does not end with one).
template <class F>
void ForEachLine(std::string_view src, F&& f) {
  size_t start = 0;
  while (start < src.size()) {
    size_t end = src.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = src.size();
    size_t next = end;
    if (next < src.size() && src[next] == '\r') ++next;
    if (next < src.size() && src[next] == '\n') ++next;
    f(src.substr(start, end - start), src.substr(end, next - end));
    start = next;
  }
}

}  // namespace mark::simple
