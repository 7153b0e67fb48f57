// Markdown shaped to make a parser's time grow faster than its input: deep
// nesting followed by many short lines, unclosed openers and the like.
// Shared by the Markdown tests and the benchmarks, which run each shape at
// several sizes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mark::testing {

struct HostileShape {
  const char* name;
  std::string (*make)(size_t bytes);  // an input of about that many bytes
};

// Every line continued lazily in these shapes reads "lazy", so a test can
// count that the text of those lines is kept.
std::vector<HostileShape> HostileShapes();

}  // namespace mark::testing
