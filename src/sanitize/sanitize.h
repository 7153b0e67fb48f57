// The HTML sanitiser: every HTML text made from the owner's Markdown passes
// through it before it reaches a page.
//
// The input is read as the content of a page body, the way a browser reads
// it (tokenizer.h, tree_builder.h), and written out again holding only
// allowed elements, attributes, URLs and styles (policy.h). Comments go;
// elements that are not allowed go, their content stays unless it is
// script-like or foreign. Time and memory are linear in the input whatever it
// holds, and the output nests at most 512 elements deep. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace sanitize {

// The sanitised form of html. Never fails: malformed input gives
// well-formed output.
std::string Sanitize(std::string_view html);

}  // namespace sanitize
