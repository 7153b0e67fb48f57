// The block structure of the simple dialect on top of a full CommonMark
// parser: the source is rewritten so that the parser finds no block but
// lists, list items and paragraphs.
#pragma once

#include <string>
#include <string_view>

namespace mark::simple {

// src rewritten so that every block construct other than lists, list items
// and paragraphs reads as the text it is written with:
// - every backtick gets a backslash (no code spans, no backtick fences);
// - the first character of a line that would open a heading (either kind),
//   block quote, tilde fence, HTML block or thematic break gets a backslash;
// - a line that would open indented code loses that indentation.
// A line so rewritten is plain paragraph text, so a paragraph goes on across
// it just as if the construct did not exist, and its content is still read
// for emphasis and links.
//
// One pass over the lines that follows CommonMark's rules for list items
// (their indentation, lazy continuation lines, which items may interrupt a
// paragraph); time and memory are linear in the size of src. List items
// nest at most kMaxListDepth deep, and a marker that would go deeper gets a
// backslash too: the parser checks every open list item on every line, so
// unbounded nesting would make its time grow with the square of the input.
std::string EscapeForeignBlocks(std::string_view src);

inline constexpr size_t kMaxListDepth = 32;

}  // namespace mark::simple
