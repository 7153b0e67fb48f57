// Bare web addresses in running text become links.
#pragma once

#include <cmark-gfm.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace mark::simple {

struct URLMatch {
  size_t start;  // byte offset in the searched text
  size_t len;    // bytes
};

// The first bare http or https address in text that starts at or after
// from. It is what a backtracking search for the pattern
//   https?://[-a-zA-Z0-9@:%._+~#=]{1,256}\.[a-zA-Z0-9()]{1,6}\b[-a-zA-Z0-9()@:%_+.~#?&/=]*
// finds: the leftmost start; then the longest host part (up to 256
// characters) after which come a dot, one to six top-level-domain
// characters (as many as allow it) and a word boundary; then the longest
// tail. The address may end inside a word. Time is linear in the length of
// text, memory constant; thread-safe.
std::optional<URLMatch> FindURL(std::string_view text, size_t from = 0);

// Turns every bare address in the text nodes of doc that are not already
// inside a link or image into a link to that address. An address counts only
// where a word starts, and a full stop that ends it is left outside the link.
void Linkify(cmark_node* doc);

}  // namespace mark::simple
