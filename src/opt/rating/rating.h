// Audience ratings: 0 is general, 64 and above adult.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "stor/value.h"
#include "util/error.h"

namespace opt::rating {

class Rating {
 public:
  static const Rating General, Adult;

  constexpr Rating() = default;
  constexpr explicit Rating(std::uint16_t v) : v_(v) {}
  constexpr std::uint16_t value() const { return v_; }
  constexpr bool operator==(const Rating&) const = default;

  bool IsAdult() const { return v_ >= 64; }
  // "adult" or "general".
  std::string String() const { return IsAdult() ? "adult" : "general"; }

  // The number, as an INTEGER column.
  util::Status Scan(const stor::Value& v);
  stor::Value Value() const { return static_cast<std::int64_t>(v_); }

 private:
  std::uint16_t v_ = 0;
};

inline constexpr Rating Rating::General{0};
inline constexpr Rating Rating::Adult{64};

// "adult", "general" (trimmed, any case) or a number: below 64 is general,
// anything else adult. Failure: "could not parse rating `<s>` as a number: <cause>".
util::Result<Rating> FromStr(std::string_view s);

}  // namespace opt::rating
