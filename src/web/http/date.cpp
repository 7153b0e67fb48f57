/*
 * Converts between clock times and HTTP date text, which carries whole seconds only.
 */
#include "web/http/date.h"

#include <ctime>

namespace web::http {

using Clock = std::chrono::system_clock;

std::string FormatDate(Clock::time_point t) {
  std::time_t secs = Clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

std::optional<Clock::time_point> ParseDate(const std::string& s) {
  std::tm tm{};
  const char* end = strptime(s.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  // A matching prefix satisfies strptime, so text after it is refused here.
  if (end == nullptr || *end != '\0') return std::nullopt;
  // mktime would apply the local zone.
  return Clock::from_time_t(timegm(&tm));
}

}  // namespace web::http
