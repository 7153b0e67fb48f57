// Bare web addresses in running text become links.
#pragma once

#include <cmark-gfm.h>

#include <regex>

namespace mark::simple {

// The pattern of a bare http or https address, compiled once and shared by
// every converter. Read-only, safe from any thread.
const std::regex& URLPattern();

// Turns every bare address in the text nodes of doc that are not already
// inside a link or image into a link to that address. An address counts only
// where a word starts, and a full stop that ends it is left outside the link.
void Linkify(cmark_node* doc);

}  // namespace mark::simple
