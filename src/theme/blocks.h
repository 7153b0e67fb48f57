// Named blocks of the theme's templates. A template file defines blocks as
// {{$name}}...{{/name}} and includes them with {{>name}}; a page's
// definitions replace the skeleton's defaults of the same name.
//
// Blocks are put together once, when a theme loads, into one template text
// per page, so the template engine parses each page once and never meets a
// partial while it renders. The files are the program's own; nesting of
// inclusions is still bounded.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "util/error.h"

namespace theme::blocks {

// Block name -> template text.
using Defs = std::map<std::string, std::string, std::less<>>;

struct File {
  std::string Rest;  // the text outside the definitions
  Defs Blocks;       // the definitions
};

// The definitions of src and the text around them. A block's text leaves
// out a line end directly after its opening tag and one directly before its
// closing tag. Failures: "block <name> is not closed", "block <name> is
// inside block <outer>", "block <name> is defined twice".
util::Result<File> Split(std::string_view src);

// True when text holds only white space and {{! comments }}.
bool IsBlank(std::string_view text);

// text with every {{>name}} replaced by the definition of that name, whose
// own inclusions are replaced in turn. An inclusion alone on its line whose
// block is empty leaves no empty line. Failures: "no block named <name>",
// "blocks nested too deep at <name>", "unclosed tag".
util::Result<std::string> Compose(std::string_view text, const Defs& defs);

}  // namespace theme::blocks
