// Record identifiers.
//
// An ID is 15 characters, each A-Z or 2-9. "AAAAAAAAAAAAAAA" is valid in form
// but means "unset": records carry it before they are stored and views return
// it where a joined record is missing. New IDs use base32's alphabet (A-Z,
// 2-7); the wider pattern is what is accepted. Stored as TEXT.
#pragma once

#include <compare>
#include <string>
#include <string_view>

#include "stor/value.h"
#include "util/error.h"

namespace stor {

class ID {
 public:
  ID() = default;
  explicit ID(std::string text) : text_(std::move(text)) {}

  // The unset value, "AAAAAAAAAAAAAAA".
  static const ID Unset;

  const std::string& String() const { return text_; }
  explicit operator std::string() const { return text_; }

  // No error when the text matches ^[A-Z2-9]{15}$; otherwise
  // "<text>: invalid ID not ..." wrapping ErrInvalidID.
  util::Status Valid() const;
  // Valid and not the unset value. The empty text is not set.
  bool IsSet() const;

  // Reads a TEXT column.
  util::Status Scan(const Value& v);
  // The ID as TEXT.
  stor::Value Value() const { return text_; }

  auto operator<=>(const ID&) const = default;
  bool operator==(const ID&) const = default;

 private:
  std::string text_;
};

// A fresh ID: 10 bytes from the kernel's secure random source, base32
// encoded (16 characters), first character dropped. Thread-safe.
ID NewID();

// An ID column that may be NULL.
struct NullID {
  stor::ID ID = stor::ID::Unset;  // the unset value when absent
  bool Valid = false;             // the column held a value

  bool IsSet() const { return Valid && ID.IsSet(); }
  // NULL gives the unset ID and Valid false; TEXT must pass ID::Valid
  // ("scan: ..." otherwise); any other type fails naming it.
  util::Status Scan(const stor::Value& v);
  // NULL unless Valid and the ID is set; otherwise the ID's text.
  stor::Value Value() const;
};

}  // namespace stor
