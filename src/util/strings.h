// Small text helpers shared by the parsers of form values and settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace util {

// s without leading and trailing ASCII white space (space, \t, \n, \v, \f, \r).
std::string_view TrimSpace(std::string_view s);

// True when s holds nothing but ASCII white space.
bool IsBlank(std::string_view s);

// The words of s: its pieces between runs of ASCII white space, in order.
std::vector<std::string_view> Fields(std::string_view s);

// s with the ASCII letters A to Z in lower case; other bytes as they are.
std::string ToLower(std::string_view s);

// True when a and b are equal but for the case of ASCII letters.
bool EqualFold(std::string_view a, std::string_view b);

// The whole of s as a decimal signed 64-bit integer, with an optional sign.
// Failure: "parsing "<s>": invalid syntax" or "... value out of range".
Result<std::int64_t> ParseInt64(std::string_view s);

}  // namespace util
