/*
 * Reads ratings from database values and from text: Scan keeps the stored number as it is, while
 * FromStr reduces its input to General or Adult.
 */
#include "opt/rating/rating.h"

#include <fmt/format.h>

#include <charconv>

#include "util/strings.h"

namespace opt::rating {

util::Status Rating::Scan(const stor::Value& v) {
  if (std::holds_alternative<std::nullptr_t>(v)) return {};
  const auto* i = std::get_if<std::int64_t>(&v);
  // The null test comes first so that the range tests can dereference i; an integer out of range
  // gets the same error as a wrong type.
  if (i == nullptr || *i < 0 || *i > 0xffff) {
    return util::Fail(fmt::format("scan: unable to scan type {} into rating", stor::TypeName(v)));
  }
  v_ = static_cast<std::uint16_t>(*i);
  return {};
}

util::Result<Rating> FromStr(std::string_view in) {
  const std::string s = util::ToLower(util::TrimSpace(in));
  if (s == "adult") return Rating::Adult;
  if (s == "general") return Rating::General;
  std::uint16_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
    return util::Fail(fmt::format("could not parse rating `{}` as a number: {}", s,
                                  ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax"));
  }
  // The number itself is dropped: "63" gives 0 and "300" gives 64.
  return n < 64 ? Rating::General : Rating::Adult;
}

}  // namespace opt::rating
