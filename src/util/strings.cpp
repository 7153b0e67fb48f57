/*
 * Splits, trims, compares and parses text by ASCII rules alone, so results do not depend on the
 * locale. The white-space functions share one character set. The views they return point into the
 * caller's text, which must outlive them.
 */
#include "util/strings.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace util {

namespace {
constexpr std::string_view kSpace = " \t\n\v\f\r";
}  // namespace

std::string_view TrimSpace(std::string_view s) {
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // For " ab " the first kept index is 1 and the last is 2, so the length is 2.
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

bool IsBlank(std::string_view s) { return s.find_first_not_of(kSpace) == std::string_view::npos; }

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> words;
  size_t i = s.find_first_not_of(kSpace);
  while (i != std::string_view::npos) {
    // The last word may have no space after it; npos is then cut to s.size(), where the next
    // search finds nothing and the loop ends.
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

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

Result<std::int64_t> ParseInt64(std::string_view s) {
  // from_chars takes a minus sign but no plus sign.
  std::string_view digits = s.starts_with('+') ? s.substr(1) : s;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Stripping the plus sign would let "+-5" through as -5, so that pair is refused here. The
  // comparison of end refuses trailing text, as in "12x".
  if (digits.empty() || (digits.starts_with('-') && s.starts_with('+')) || ec != std::errc() ||
      end != digits.data() + digits.size()) {
    return Fail(fmt::format("parsing \"{}\": {}", s,
                            ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax"));
  }
  return n;
}

}  // namespace util
