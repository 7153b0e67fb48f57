// SQL values as they come out of a column and go into a statement.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace stor {

// Bytes stored as a BLOB (a std::string alone is stored as TEXT).
struct Blob {
  std::string bytes;
  bool operator==(const Blob&) const = default;
};

// One column value, owned: NULL, INTEGER, REAL, TEXT or BLOB.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

// SQLite's name of the value's storage class ("null", "integer", "real",
// "text", "blob"), used where a message names the type of a value.
std::string_view TypeName(const Value& v);

}  // namespace stor
