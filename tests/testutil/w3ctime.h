// Reading back the date-times that published documents carry (sitemaps,
// structured data), independently of the code that writes them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

namespace testutil {

// A W3C datetime with seconds and a zone ("2026-03-09T14:05:09+01:00", or
// "Z" for UTC) as Unix seconds; nothing for any other form.
inline std::optional<std::int64_t> W3CTime(const std::string& s) {
  std::tm t{};
  int consumed = 0;
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                  &t.tm_sec, &consumed) != 6 ||
      consumed != 19) {
    return std::nullopt;
  }
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  const std::string zone = s.substr(19);
  std::int64_t offset = 0;
  if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    offset = (std::stoi(zone.substr(1, 2)) * 3600 + std::stoi(zone.substr(4, 2)) * 60) * (zone[0] == '-' ? -1 : 1);
  } else if (zone != "Z") {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(timegm(&t)) - offset;
}

}  // namespace testutil
