/*
 * Checks, generates and converts record IDs. NewID draws random bytes and encodes them as text
 * that ID::Valid accepts. ID::Scan takes any text from a column unchecked, while NullID::Scan also
 * maps NULL to the unset ID and refuses malformed text.
 */
#include "stor/id.h"

#include <fmt/format.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "stor/errors.h"

namespace stor {

const ID ID::Unset{"AAAAAAAAAAAAAAA"};

// The length is tested first, so empty text fails without entering the loop's test. The digits 0
// and 1 are refused.
util::Status ID::Valid() const {
  bool ok = text_.size() == 15;
  for (char c : text_) {
    if (!ok) break;
    ok = (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '9');
  }
  if (!ok) return util::Fail(util::Wrap(ErrInvalidID, text_));
  return {};
}

bool ID::IsSet() const { return Valid() && *this != Unset; }

// The form is not checked here; a caller that needs a well-formed ID must call Valid. NULL is an
// error, unlike in NullID.
util::Status ID::Scan(const stor::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) {
    text_ = *s;
    return {};
  }
  return util::Fail(fmt::format("scan: unable to scan type {} into stor.ID", TypeName(v)));
}

ID NewID() {
  std::array<std::uint8_t, 10> raw{};
  size_t got = 0;
  while (got < raw.size()) {
    ssize_t n = getrandom(raw.data() + got, raw.size() - got, 0);
    // A signal may interrupt the call before any byte arrives; that is retried, and a short read
    // is continued from got.
    if (n < 0 && errno == EINTR) continue;
    // The kernel's entropy source does not fail once the system has booted;
    // if it ever does, an ID made of anything else would be unsafe.
    if (n <= 0) std::abort();
    got += static_cast<size_t>(n);
  }
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  // 80 bits make exactly 16 base32 characters; the first is dropped.
  std::string text;
  text.reserve(16);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::uint8_t b : raw) {
    // At most 4 bits wait from the byte before, so 12 are pending at most and older bits can shift
    // out of the top unharmed. A first byte of 0xFF gives 31, the character 7, and leaves 3 bits.
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      text.push_back(kAlphabet[(buffer >> (bits - 5)) & 31]);
      bits -= 5;
    }
  }
  // The 15 characters left carry 75 random bits.
  return ID(text.substr(1));
}

util::Status NullID::Scan(const stor::Value& v) {
  if (std::holds_alternative<std::nullptr_t>(v)) {
    ID = ID::Unset;
    Valid = false;
    return {};
  }
  const auto* s = std::get_if<std::string>(&v);
  if (s == nullptr) {
    return util::Fail(fmt::format("scan: unable to scan type {} into stor.NullID", TypeName(v)));
  }
  // Checked in a local first, so a failed scan leaves the previous ID and flag as they were.
  stor::ID id(*s);
  if (auto st = id.Valid(); !st) return util::Fail(util::Wrap(st.error(), "scan"));
  ID = std::move(id);
  Valid = true;
  return {};
}

stor::Value NullID::Value() const {
  if (!Valid || !ID.IsSet()) return nullptr;
  return ID.String();
}

}  // namespace stor
