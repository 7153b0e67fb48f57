// Date and time typed into a console form.
#pragma once

#include <string_view>

#include "stor/time.h"
#include "util/error.h"

namespace web {

// The value of a local date-and-time input, "2026-03-09T14:05" (no
// seconds), as an instant in the machine's local zone. Failure:
// `parsing time "<s>" as "2006-01-02T15:04": <why>`.
util::Result<stor::Time> ParseLocalMinute(std::string_view s);

}  // namespace web
