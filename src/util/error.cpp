/*
 * Builds immutable, shared error records; Wrap makes a new record with a longer text that shares
 * the cause's payload.
 */
#include "util/error.h"

namespace util {

Error::Error(Code code, std::string text, std::shared_ptr<const Payload> payload)
    : rep_(std::make_shared<const Rep>(Rep{std::move(text), code, std::move(payload)})) {}

Error Wrap(const Error& cause, std::string_view prefix) {
  std::string text;
  // The 2 is for ": ", so "open" and "denied" need 12.
  text.reserve(prefix.size() + 2 + cause.text().size());
  text.append(prefix).append(": ").append(cause.text());
  return Error(cause.code(), std::move(text), cause.payload_ptr());
}

bool Is(const Error& err, const Error& target) {
  return target.code() != Code::None && err.code() == target.code();
}

}  // namespace util
