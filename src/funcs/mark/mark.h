// Markdown for templates: post bodies and the site's header and footer as
// sanitised HTML, and plain-text teasers. Inside funcs the Markdown module
// is always named ::mark, this namespace funcs::mark.
//
// The functions never fail: a conversion error is logged and gives an
// empty result. Each call builds its own converter; thread-safe as long as
// the database handle is.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "funcs/safe.h"
#include "stor/db.h"

namespace funcs::mark {

// One template argument of the Markdown functions: a number (the teaser's
// length) or a string ("nocensor", or the text itself, which comes last).
using Arg = std::variant<std::int64_t, std::string>;

struct MarkOpts {
  int Limit = 250;        // teaser length in characters
  bool NoCensor = false;  // media shown by the text are never censored
  std::string Body;       // the text to convert
};

// The arguments read as options: the last integer sets Limit, "nocensor"
// sets NoCensor, and the last argument, which must be a string, is the body.
// Otherwise an error is logged and the body is empty.
MarkOpts ParseOpts(std::span<const Arg> args);

// The body as the site's Markdown with site links, sanitised.
SafeHTML Convert(stor::Queryable& db, std::span<const Arg> args);

// The body in the simple dialect with site links, sanitised.
SafeHTML Simple(stor::Queryable& db, std::span<const Arg> args);

// The plain-text teaser of the body (not escaped; the template escapes it).
std::string Tease(std::span<const Arg> args);

// A short Markdown text of the simple dialect (a credit, a copyright line)
// as plain text without surrounding white space, for metadata; at most
// 1000 characters.
std::string Plain(const std::string& markdown);

}  // namespace funcs::mark
