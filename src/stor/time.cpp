/*
 * Turns instants into text, database values and JSON numbers, and back. The zone is a mere flag
 * beside the seconds: it decides in Format whether the C library's local time or the calendar
 * arithmetic here splits the instant into date and clock. Database and JSON carry whole seconds,
 * so nanoseconds and the zone are lost on the way through them.
 */
#include "stor/time.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <ctime>

namespace stor {

namespace {

// Days since 1970-01-01 to the civil date (proleptic Gregorian), so that
// instants outside time_t's comfortable range (year 1) still format.
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // The arithmetic counts years from March, which puts the leap day last. Day 0 becomes 719468:
  // era 4, doe 135080, yoe 369, doy 306, mp 10, hence day 1, month 1 and year 1969, which the last
  // step raises to 1970.
  z += 719468;
  // Division truncates toward zero, so negative days are shifted first to round down: -1 gives era
  // -1 and doe 146096, where era 0 would leave doe negative.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

std::tm BrokenDownUTC(std::int64_t secs) {
  std::int64_t days = secs / 86400;
  std::int64_t rem = secs % 86400;
  // Keeps the time of day in 0..86399 before 1970: second -1 becomes day -1 with 86399 left, that
  // is 1969-12-31 23:59:59.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  std::tm tm{};
  tm.tm_year = static_cast<int>(y - 1900);
  tm.tm_mon = static_cast<int>(m - 1);
  tm.tm_mday = static_cast<int>(d);
  tm.tm_hour = static_cast<int>(rem / 3600);
  tm.tm_min = static_cast<int>(rem % 3600 / 60);
  tm.tm_sec = static_cast<int>(rem % 60);
  // days % 7 lies in -6..6, and adding 11 makes it positive: day 0 gives 4 (Thursday, Sunday being
  // 0), day -1 gives 3.
  tm.tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  tm.tm_zone = "UTC";
  return tm;
}

}  // namespace

Time Time::Now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return FromUnix(ns / 1'000'000'000, static_cast<std::int32_t>(ns % 1'000'000'000));
}

// The local flag alone makes the result count as set, even at kZeroUnix. nsec is stored as given,
// with no carry into the seconds.
Time Time::FromUnix(std::int64_t secs, std::int32_t nsec) {
  Time t;
  t.secs_ = secs;
  t.nsec_ = nsec;
  t.local_ = true;
  return t;
}

Time Time::Local() const {
  Time t = *this;
  t.local_ = true;
  return t;
}

Time Time::UTC() const {
  Time t = *this;
  t.local_ = false;
  return t;
}

std::string Time::Format(std::string_view layout) const {
  std::tm tm{};
  if (local_) {
    std::time_t tt = static_cast<std::time_t>(secs_);
    localtime_r(&tt, &tm);
  } else {
    tm = BrokenDownUTC(secs_);
  }
  // %Y is always four digits (0001, not 1), as dates in file names expect.
  std::string fmtstr;
  // Codes are copied as pairs, so in "%%Y" the escaped percent sign is passed on whole and the Y
  // after it stays a plain letter.
  for (size_t i = 0; i < layout.size(); ++i) {
    if (layout[i] == '%' && i + 1 < layout.size()) {
      if (layout[i + 1] == 'Y') {
        fmtstr += fmt::format("{:04}", static_cast<std::int64_t>(tm.tm_year) + 1900);
        ++i;
        continue;
      }
      fmtstr += layout.substr(i, 2);
      ++i;
      continue;
    }
    fmtstr += layout[i];
  }
  if (fmtstr.empty()) return "";
  // strftime returns 0 when the text does not fit, which would yield an empty string, so the
  // buffer grows with the layout: 8 characters get 64 + 32 = 96 bytes.
  std::string out(64 + fmtstr.size() * 4, '\0');
  size_t n = std::strftime(out.data(), out.size(), fmtstr.c_str(), &tm);
  out.resize(n);
  return out;
}

// strftime writes the offset as "+0100"; it is cut after three characters to give "+01:00".
// Milliseconds are truncated, not rounded.
std::string Time::String() const {
  const std::string zone = local_ ? Format("%z") : "+0000";
  return fmt::format("{}.{:03}{}:{}", Format("%Y-%m-%dT%H:%M:%S"), nsec_ / 1'000'000,
                     std::string_view(zone).substr(0, 3), std::string_view(zone).substr(3));
}

util::Status Time::Scan(const stor::Value& v) {
  if (std::holds_alternative<std::nullptr_t>(v)) return {};
  if (const auto* i = std::get_if<std::int64_t>(&v)) {
    *this = FromUnix(*i);
    return {};
  }
  return util::Fail(fmt::format("scan: unable to scan type {} into stor.Time", TypeName(v)));
}

stor::Value Time::Value() const {
  if (!IsSet()) return nullptr;
  return secs_;
}

std::string Time::MarshalJSON() const { return fmt::format("{}", secs_); }

util::Status Time::UnmarshalJSON(std::string_view json) {
  std::int64_t secs = 0;
  auto [end, ec] = std::from_chars(json.data(), json.data() + json.size(), secs);
  // The number must span the whole text: "12.5" stops at the point and fails, as do "null", an
  // empty text and leading spaces.
  if (ec != std::errc() || end != json.data() + json.size()) {
    return util::Fail(fmt::format(
        "decoding stor.Time from JSON: cannot read {} as an integer number of seconds", json));
  }
  *this = FromUnix(secs);
  return {};
}

// Unlike Time::Scan, NULL clears the old instant, so a value reused across rows does not keep the
// previous one. A failed scan leaves Time alone but makes Valid false.
util::Status NullTime::Scan(const stor::Value& v) {
  if (std::holds_alternative<std::nullptr_t>(v)) {
    Time = stor::Time();
    Valid = false;
    return {};
  }
  auto st = Time.Scan(v);
  Valid = st.has_value();
  return st;
}

stor::Value NullTime::Value() const {
  if (!Valid || !Time.IsSet()) return nullptr;
  return Time.Unix();
}

}  // namespace stor
