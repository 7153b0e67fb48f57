#include "web/formnum.h"

#include <charconv>
#include <system_error>

#include <fmt/format.h>

namespace web {

namespace {

// Parses the whole of s as a T; a leading "+" is accepted as the forms'
// number fields may send one.
template <typename T>
util::Result<T> Parse(std::string_view s) {
  std::string_view digits = s;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  T n{};
  std::from_chars_result r{};
  if constexpr (std::is_floating_point_v<T>) {
    r = std::from_chars(digits.data(), digits.data() + digits.size(), n, std::chars_format::general);
  } else {
    r = std::from_chars(digits.data(), digits.data() + digits.size(), n, 10);
  }
  // A sign after "+" ("+-1") is not a number.
  const bool signed_twice = digits.size() < s.size() && digits.starts_with('-');
  if (digits.empty() || signed_twice || r.ec == std::errc::invalid_argument || r.ptr != digits.data() + digits.size()) {
    return util::Fail(fmt::format("parsing \"{}\": invalid syntax", s));
  }
  if (r.ec == std::errc::result_out_of_range) return util::Fail(fmt::format("parsing \"{}\": value out of range", s));
  return n;
}

}  // namespace

util::Result<std::int32_t> ParseInt32(std::string_view s) { return Parse<std::int32_t>(s); }

util::Result<float> ParseFloat32(std::string_view s) { return Parse<float>(s); }

}  // namespace web
