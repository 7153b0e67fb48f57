// Subtitles as the readers hand them to the WebVTT writer: a list of cues,
// each a time span and its text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sub {

struct Cue {
  std::int64_t Start = 0;  // milliseconds from the start of the media
  std::int64_t End = 0;    // milliseconds; not before Start
  // The cue's lines joined by "\n", already in WebVTT cue-text form: "&",
  // "<" and ">" escaped, only the tags <i>, <b>, <u> and their end tags
  // present. Never holds an empty line.
  std::string Text;
};

using Cues = std::vector<Cue>;

}  // namespace sub
