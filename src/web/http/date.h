// HTTP dates ("Mon, 02 Jan 2006 15:04:05 GMT"), always in UTC.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace web::http {

std::string FormatDate(std::chrono::system_clock::time_point t);
// Nothing when s is not a date of that form.
std::optional<std::chrono::system_clock::time_point> ParseDate(const std::string& s);

}  // namespace web::http
