// Time stamps.
//
// A Time is an instant (whole seconds since 1970-01-01T00:00:00Z plus
// nanoseconds) with a zone: UTC or the machine's local zone. The unset value
// is the zero instant 0001-01-01T00:00:00 UTC (Unix -62135596800) in UTC; a
// Time is set when it differs from it in instant or zone. In the database a
// Time is an INTEGER of Unix seconds; in JSON a number of Unix seconds.
// Instants read from either carry the local zone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "stor/value.h"
#include "util/error.h"

namespace stor {

class Time {
 public:
  static constexpr std::int64_t kZeroUnix = -62135596800;  // 0001-01-01T00:00:00Z

  Time() = default;  // the unset value

  // The current instant in the local zone.
  static Time Now();
  // The instant at Unix seconds (plus nanoseconds) in the local zone.
  static Time FromUnix(std::int64_t secs, std::int32_t nsec = 0);

  bool IsSet() const { return secs_ != kZeroUnix || nsec_ != 0 || local_; }
  std::int64_t Unix() const { return secs_; }
  std::int32_t Nanosecond() const { return nsec_; }
  bool IsLocal() const { return local_; }
  // The same instant in the local zone / in UTC.
  Time Local() const;
  Time UTC() const;

  // The instant in its zone through strftime's layout codes (%Y-%m-%d ...).
  std::string Format(std::string_view layout) const;
  // The instant with milliseconds and zone offset, as log lines show times:
  // 2026-11-02T14:05:09.000+01:00.
  std::string String() const;

  // NULL keeps the Time as it is; INTEGER gives that instant in the local
  // zone; any other type fails with "scan: unable to scan type <t> into stor.Time".
  util::Status Scan(const stor::Value& v);
  // NULL when unset, else the Unix seconds.
  stor::Value Value() const;

  // A JSON number of the Unix seconds (the unset Time writes -62135596800).
  std::string MarshalJSON() const;
  // A JSON integer of Unix seconds, in the local zone; anything else fails
  // with "decoding stor.Time from JSON: <cause>".
  util::Status UnmarshalJSON(std::string_view json);

  // Same instant (zones may differ).
  bool Equal(const Time& o) const { return secs_ == o.secs_ && nsec_ == o.nsec_; }
  bool Before(const Time& o) const { return secs_ < o.secs_ || (secs_ == o.secs_ && nsec_ < o.nsec_); }
  bool After(const Time& o) const { return o.Before(*this); }
  // Same instant and same zone.
  bool operator==(const Time&) const = default;

 private:
  std::int64_t secs_ = kZeroUnix;
  std::int32_t nsec_ = 0;
  bool local_ = false;
};

// A time column that may be NULL.
struct NullTime {
  stor::Time Time;     // unset when absent
  bool Valid = false;  // the column held a value

  bool IsSet() const { return Valid && Time.IsSet(); }
  // NULL gives the unset Time and Valid false; else as Time::Scan.
  util::Status Scan(const stor::Value& v);
  // NULL when not Valid or unset, else the Unix seconds.
  stor::Value Value() const;
};

}  // namespace stor
