// Reading a request body into a Form: multipart/form-data (streamed: file
// parts beyond the in-memory budget go to files in the temporary
// directory) or application/x-www-form-urlencoded. Any other body gives an
// empty form.
//
// Limits, so that no body can exhaust memory: at most kMemoryBudget bytes of
// file parts are held in memory per request, text values together at most
// kMaxValueBytes, and at most kMaxParts parts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "web/request.h"

namespace web {

inline constexpr std::int64_t kMemoryBudget = 10'000'000;
inline constexpr std::int64_t kMaxValueBytes = 10'000'000;
inline constexpr int kMaxParts = 10'000;

// The body, pulled piece by piece: each call gives the next piece (valid
// until the next call), an empty one at the end, or the failure to read it.
using BodyPull = std::function<util::Result<std::string_view>()>;

// Failures (the first three and "request body too large" with the code
// TooLarge): "multipart: message too large", "multipart: too many parts",
// "malformed multipart body", "multipart: part head too large", "request
// body too large", a spool file's failure, the body's own failure.
util::Result<Form> ReadForm(const std::string& content_type, const BodyPull& body);

// s with its %XX escapes decoded (a malformed escape stays as written);
// "+" is a space in form values, itself in a URL's path.
enum class Plus { IsSpace, Stays };
std::string PercentDecode(std::string_view s, Plus plus);

// The fields of an application/x-www-form-urlencoded text, in order;
// "+" is a space and %XX a byte (a malformed escape stays as written).
Values ParseQuery(std::string_view text);

}  // namespace web
