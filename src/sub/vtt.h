// WebVTT: checking uploaded files and writing cues as a WebVTT document.
#pragma once

#include <string>
#include <string_view>

#include "sub/cue.h"
#include "util/error.h"

namespace sub {

// No error when data starts like a WebVTT file: an optional UTF-8
// byte-order mark, "WEBVTT", then the end, a space, a tab or a line end.
// Fails with "missing WEBVTT header" otherwise. The rest is not inspected.
util::Status CheckVTT(std::string_view data);

// The cues as a WebVTT document: "WEBVTT", a blank line, then each cue as
// its "HH:MM:SS.mmm --> HH:MM:SS.mmm" line and its text, cues separated by a
// blank line, ordered by start time (cues starting together keep their
// order). Hours take more digits when needed.
//
// Fails, naming the cue's position in the list, when a cue starts before 0,
// ends before it starts, or has text WebVTT cannot carry (an empty line, a
// line end at either edge, a carriage return, or "-->").
util::Result<std::string> WriteVTT(const Cues& cues);

// "HH:MM:SS.mmm" of a time in milliseconds (not negative).
std::string VTTTime(std::int64_t ms);

}  // namespace sub
