#include "util/strings.h"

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

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace util
