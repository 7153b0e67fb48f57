#include "util/strings.h"

#include <algorithm>

namespace util {

namespace {
constexpr std::string_view kSpace = " \t\n\v\f\r";
}  // namespace

std::string_view TrimSpace(std::string_view s) {
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

bool IsBlank(std::string_view s) { return s.find_first_not_of(kSpace) == std::string_view::npos; }

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> words;
  size_t i = s.find_first_not_of(kSpace);
  while (i != std::string_view::npos) {
    const size_t end = std::min(s.find_first_of(kSpace, i), s.size());
    words.push_back(s.substr(i, end - i));
    i = s.find_first_not_of(kSpace, end);
  }
  return words;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace util
