// Hostile HTML for the sanitiser's tests: markup that tries to run script,
// load a foreign page or break out of the allowed markup. Shared by the
// sanitiser's own tests and the tests of everything that sanitises.
#pragma once

#include <string>
#include <vector>

namespace sanitize::testing {

struct Hostile {
  std::string name;
  std::string in;
};

// Scripts, styles, forms, frames, foreign content, comments and broken tags.
std::vector<Hostile> MarkupCorpus();
// Every event handler attribute on a dozen kinds of element.
std::vector<Hostile> HandlerCorpus();
// Forbidden and disguised URL schemes in every attribute that carries a URL.
std::vector<Hostile> URLCorpus();

}  // namespace sanitize::testing
