// A rewrite of Markdown source that keeps the parser's time linear in the
// size of the source. The parser spends time on three shapes in proportion
// to what came before them:
// - every line (lazy continuation and blank lines too) is checked against
//   every open block quote and list item, so one line that opens thousands
//   of them followed by thousands of short lines takes quadratic time;
// - every link walks back over all image openers ("![") still waiting for
//   their "]" in its paragraph;
// - every processing instruction ("<?"), declaration ("<!" and a letter)
//   or CDATA section ("<![CDATA[") that has no end is searched for its end
//   up to the end of its paragraph.
// The rewrite bounds each of them by a constant, with backslashes that make
// the construct beyond the bound read as its own text.
//
// Thread-safe; time and memory are linear in the size of the source.
#pragma once

#include <string>
#include <string_view>

namespace mark::simple {

// src with a backslash inserted before
// - each block quote or list marker that starts at or beyond column
//   kMaxMarkerColumn of its line (ordered list markers are escaped at their
//   "." or ")"), so that no line reaches more than kMaxMarkerColumn nested
//   block quotes and list items;
// - the "[" of each image opener that is not plainly closed on its own line,
//   once kMaxOpenImages of them have come in the same run of non-blank lines;
// - the "<" of each processing instruction, declaration or CDATA section
//   that is not at the start of a line (where it opens an HTML block),
//   once kMaxRawOpeners of the same kind have come in the same run of
//   non-blank lines.
// A marker escaped that way reads as text, and so does a construct escaped
// that way, as it would when left without its end. Text that stays within
// the bounds is returned unchanged; in code blocks and HTML blocks beyond
// the bounds, the backslashes show.
std::string KeepLinear(std::string_view src);

inline constexpr int kMaxMarkerColumn = 128;
inline constexpr int kMaxOpenImages = 64;
inline constexpr int kMaxRawOpeners = 64;

}  // namespace mark::simple
