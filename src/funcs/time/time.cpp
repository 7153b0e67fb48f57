/*
 * Formats times by splitting them once into numeric fields and assembling the layouts from those
 * and fixed English name tables, which keeps the process locale out of the result.
 */
#include "funcs/time/time.h"

#include <fmt/format.h>

#include <cstdlib>

namespace funcs::time {

namespace {

// Indexed by %w, which counts from Sunday as 0; months count from 1, hence the month - 1 at the
// uses below.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The fields of t in its zone, read through its own formatter so that the
// zone rules stay in one place.
struct Fields {
  int year, month, day, weekday, hour, minute, second;
  int offset;  // seconds east of UTC
};

Fields Split(const stor::Time& t) {
  Fields f{};
  const std::string s = t.Format("%Y %m %d %w %H %M %S %z");
  int zone = 0;
  std::sscanf(s.c_str(), "%d %d %d %d %d %d %d %d", &f.year, &f.month, &f.day, &f.weekday, &f.hour, &f.minute,
              &f.second, &zone);
  // Division and remainder both keep the sign: +0530 is read as 530 and gives 5 * 3600 + 30 * 60 =
  // 19800, and -0330 gives -12600.
  f.offset = (zone / 100 * 3600 + zone % 100 * 60);
  return f;
}

}  // namespace

stor::Time Now() { return stor::Time::Now(); }

std::string Format(const stor::Time& t, Layout layout) {
  const Fields f = Split(t);
  switch (layout) {
    case Layout::RFC3339: {
      std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", f.year, f.month, f.day, f.hour,
                                    f.minute, f.second);
      if (f.offset == 0) return out + "Z";
      // The sign is printed separately, so the minutes are made positive first: -12600 becomes 210
      // and prints as -03:30.
      const int off = std::abs(f.offset) / 60;
      return out + fmt::format("{}{:02}:{:02}", f.offset < 0 ? '-' : '+', off / 60, off % 60);
    }
    case Layout::Date:
      return fmt::format("{:04}-{:02}-{:02}", f.year, f.month, f.day);
    case Layout::InputDateTimeLocal:
      return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}", f.year, f.month, f.day, f.hour, f.minute);
    case Layout::HumanDateTime: {
      // Hours 0 and 12 both show as 12, and 13 shows as 1.
      const int h12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
      return fmt::format("{} {:>2} {} {:04} @ {}:{:02} {}", kDays[f.weekday], f.day, kMonths[f.month - 1], f.year,
                         h12, f.minute, f.hour < 12 ? "AM" : "PM");
    }
    case Layout::HumanDate:
      return fmt::format("{:>2} {} {:04}", f.day, kMonths[f.month - 1], f.year);
  }
  return {};
}

}  // namespace funcs::time
