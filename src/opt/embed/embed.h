// The aspect a video player is shown in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "util/error.h"

namespace opt::embed {

enum class Aspect : std::uint16_t {
  None = 0,
  Horizontal = 1,  // 16:9
  Vertical = 2,    // 9:16
  Square = 3,      // 1:1
};

// "none", "16:9", "9:16", "1:1"; unknown values read as "none".
std::string_view String(Aspect a);
// "None", "Horizontal (16:9)", "Vertical (9:16)", "Square (1:1)".
std::string_view Label(Aspect a);

// "1:1", "16:9", "9:16", "none" (trimmed, any case) or the number 0 to 3.
// Failures: "could not parse embed aspect `<s>` as number: <cause>",
// "not a valid aspect: <s>".
util::Result<Aspect> AspectFromStr(std::string_view s);

// The <option> lines of a picker for 0 to 3, the current one selected.
std::string ShowOptions(Aspect current);

}  // namespace opt::embed
