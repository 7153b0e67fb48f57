// The simple dialect: a reduced Markdown for short texts such as credits,
// descriptions and captions, and plain-text teasers of Markdown texts.
//
// Every call works on its own parse; all functions are thread-safe.
#pragma once

#include <cmark-gfm.h>

#include <string>
#include <string_view>

#include "mark/simple/node.h"
#include "util/error.h"

namespace mark::simple {

// src rendered in the simple dialect. Only lists, emphasis, links, images and
// autolinks are Markdown here; headings, block quotes, code, thematic breaks
// and raw HTML show as the text they are written with. Paragraphs are written
// without an enclosing element (and without anything between them), line ends
// inside a paragraph become line-break elements, quotes, dashes and dots are
// made typographic and bare http(s) addresses become links. Text is
// HTML-escaped, but the result is not sanitised: callers that publish it pass
// it through sanitize::Sanitize.
//
// Fails only when the parser runs out of memory.
util::Result<std::string> Simple(std::string_view src);

// The two halves of Simple, for the form with site links, which changes the
// tree in between: the tree of src in the simple dialect with its bare
// addresses made links, and the HTML of such a tree. Custom inline nodes
// write their own markup around their children.
util::Result<Doc> ParseSimple(std::string_view src);
std::string RenderSimple(cmark_node* doc);

// The plain-text teaser of the Markdown text src: the words of its paragraphs
// (a word runs on through inline markup: "in _pink_." gives "in pink."),
// each preceded by a blank, as long as their characters (code points, blanks
// not counted) stay within limit; where a word would pass it, the horizontal
// ellipsis ends the teaser. Headings, code blocks, raw HTML, autolinks and
// tight list items give no words. A limit of 0 or less means 250. The text is
// not escaped.
//
// Fails only when the parser runs out of memory.
util::Result<std::string> Teaser(std::string_view src, int limit);

}  // namespace mark::simple
