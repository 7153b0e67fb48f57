// Time formats of pages and forms. Times print in their own zone (the
// machine's local zone for times read from the database).
#pragma once

#include <string>

#include "stor/time.h"

namespace funcs::time {

enum class Layout {
  RFC3339,             // 2026-03-09T14:05:09+01:00, "Z" for a zero offset
  Date,                // 2026-03-09
  InputDateTimeLocal,  // 2026-03-09T14:05, the value of a local date-time input
  HumanDateTime,       // "Mon  9 Mar 2026 @ 2:05 PM"
  HumanDate,           // " 9 Mar 2026"
};

stor::Time Now();

// t in the layout; English names whatever the process locale.
std::string Format(const stor::Time& t, Layout layout);

}  // namespace funcs::time
