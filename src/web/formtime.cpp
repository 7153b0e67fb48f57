/*
 * Turns the text of a date-and-time input into an instant by checking it in stages: first the
 * layout, then the digits, then the ranges, and last the conversion through mktime in the local
 * zone. The order matters, since Digits indexes the text and DaysIn indexes its table without
 * checks of their own.
 */
#include "web/formtime.h"

#include <ctime>

#include <fmt/format.h>

namespace web {

namespace {

// The digits of s[at, at+n) as a number; -1 when one is not a digit.
int Digits(std::string_view s, size_t at, size_t n) {
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Leap(y) ? 29 : kDays[m - 1];
}

}  // namespace

util::Result<stor::Time> ParseLocalMinute(std::string_view s) {
  auto fail = [&](std::string_view why) {
    return util::Fail(fmt::format("parsing time \"{}\" as \"2006-01-02T15:04\": {}", s, why));
  };
  // 2006-01-02T15:04
  if (s.size() != 16 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':') {
    return fail("not in the form year-month-dayThour:minute");
  }
  const int year = Digits(s, 0, 4), month = Digits(s, 5, 2), day = Digits(s, 8, 2);
  const int hour = Digits(s, 11, 2), minute = Digits(s, 14, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0) return fail("not in the form year-month-dayThour:minute");
  if (month < 1 || month > 12) return fail("month out of range");
  // The month is known to be 1 to 12 here, as DaysIn needs: 2024-02-29 passes, 2023-02-29 does
  // not.
  if (day < 1 || day > DaysIn(year, month)) return fail("day out of range");
  if (hour > 23) return fail("hour out of range");
  if (minute > 59) return fail("minute out of range");
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;  // the zone's rule for that day
  const std::time_t t = std::mktime(&tm);
  // -1 is mktime's failure value and also the second before the epoch, whose local year is 1969 or
  // 1970, so it counts as a failure in other years only.
  if (t == static_cast<std::time_t>(-1) && !(year == 1969 || year == 1970)) return fail("not a time of the local zone");
  return stor::Time::FromUnix(static_cast<std::int64_t>(t));
}

}  // namespace web
