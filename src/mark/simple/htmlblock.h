// Recognising the start of a CommonMark HTML block, so that the simple
// dialect can keep it from becoming one.
#pragma once

#include <string_view>

namespace mark::simple {

enum class HTMLBlocks {
  kAll,                     // any kind of HTML block
  kInterruptingParagraph,  // only the kinds that may interrupt a paragraph
};

// Whether text, the rest of a line from its first non-blank character (a
// "<") on, opens an HTML block of the given kinds in CommonMark: a script,
// pre or style element, a comment, a processing instruction, a declaration,
// CDATA, one of the block-level element names, or (never interrupting a
// paragraph) any complete start or end tag alone on the line. Linear in
// the length of text.
bool OpensHTMLBlock(std::string_view text, HTMLBlocks kinds);

}  // namespace mark::simple
