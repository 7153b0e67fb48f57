// Numbers typed into console forms. Failures read like the number parser's
// own: `parsing "<text>": invalid syntax` or `... value out of range`.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/error.h"

namespace web {

// A base-10 integer that fits in 32 bits, with an optional sign; no blanks.
util::Result<std::int32_t> ParseInt32(std::string_view s);

// A decimal or exponent number that fits in a 32-bit float, with an
// optional sign; "inf" and "nan" as the number parser knows them.
util::Result<float> ParseFloat32(std::string_view s);

}  // namespace web
