// The process-wide structured logger: a message, a level and key/value
// attributes (optionally in named groups), one line per record on standard
// error in the text form
//   time=2026-11-02T14:05:09.123+01:00 level=INFO msg="..." key=value grp.key=value
//
// Thread-safe: records from concurrent threads never interleave within a line.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "util/error.h"

namespace util::log {

enum class Level { Debug = -4, Info = 0, Warn = 4, Error = 8 };

struct Attr;
using Attrs = std::vector<Attr>;

// One key/value pair; a value that is itself a list of attributes is a group,
// printed as group.key=value.
struct Attr {
  using Value = std::variant<std::string, std::int64_t, std::uint64_t, double, bool, Attrs>;

  std::string key;
  Value value;

  Attr(std::string k, std::string_view v) : key(std::move(k)), value(std::string(v)) {}
  Attr(std::string k, const char* v) : key(std::move(k)), value(std::string(v)) {}
  Attr(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
  Attr(std::string k, bool v) : key(std::move(k)), value(v) {}
  Attr(std::string k, double v) : key(std::move(k)), value(v) {}
  Attr(std::string k, const Error& v) : key(std::move(k)), value(v.text()) {}
  Attr(std::string k, Attrs group) : key(std::move(k)), value(std::move(group)) {}
  template <std::signed_integral I>
    requires(!std::same_as<I, bool>)
  Attr(std::string k, I v) : key(std::move(k)), value(static_cast<std::int64_t>(v)) {}
  template <std::unsigned_integral I>
    requires(!std::same_as<I, bool>)
  Attr(std::string k, I v) : key(std::move(k)), value(static_cast<std::uint64_t>(v)) {}
  // Anything with a text form (IDs, paths) logs as that text.
  template <class T>
    requires requires(const T& t) {
      { t.String() } -> std::convertible_to<std::string>;
    }
  Attr(std::string k, const T& v) : key(std::move(k)), value(std::string(v.String())) {}
};

// A named group of attributes: Group("req", {{"method", m}, {"url", u}}).
inline Attr Group(std::string name, Attrs attrs) { return Attr(std::move(name), std::move(attrs)); }

// The lowest level that is written; records below it are dropped.
void SetLevel(Level level);
Level GetLevel();
bool Enabled(Level level);

// Where finished lines go (each with its line feed). Standard error by
// default; tests capture lines with their own sink. Passing null restores
// standard error.
using Sink = std::function<void(std::string_view line)>;
void SetSink(Sink sink);

void Write(Level level, std::string_view msg, const Attrs& attrs);

inline void Debug(std::string_view msg, const Attrs& attrs = {}) {
  if (Enabled(Level::Debug)) Write(Level::Debug, msg, attrs);
}
inline void Info(std::string_view msg, const Attrs& attrs = {}) { Write(Level::Info, msg, attrs); }
inline void Warn(std::string_view msg, const Attrs& attrs = {}) { Write(Level::Warn, msg, attrs); }
inline void Error(std::string_view msg, const Attrs& attrs = {}) { Write(Level::Error, msg, attrs); }

// One record as a line, without the time stamp's dependence on the clock:
// exposed for tests of the text form.
std::string FormatLine(std::string_view time, Level level, std::string_view msg, const Attrs& attrs);

}  // namespace util::log
