// Helpers the subtitle readers share: splitting input into checked lines
// and writing cue text in WebVTT's escaped form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace sub {

// The input's lines without their line ends. A leading UTF-8 byte-order
// mark is dropped; "\r\n", "\n" and a lone "\r" each end a line. Fails with
// "line N: text is not valid UTF-8" when a line is not UTF-8 or holds a NUL.
util::Result<std::vector<std::string_view>> Lines(std::string_view data);

// s without leading and trailing spaces and tabs. Not util::TrimSpace: the
// subtitle formats pad with spaces and tabs only, and the line ends are gone
// already, so a form feed or vertical tab is cue text and stays.
std::string_view Trim(std::string_view s);
bool IsBlank(std::string_view s);

// Appends text with "&", "<" and ">" escaped as WebVTT cue text requires.
void AppendEscaped(std::string& out, std::string_view text);

// Joins lines with "\n", leaving out those that are blank: WebVTT ends a
// cue at its first empty line.
std::string JoinLines(const std::vector<std::string>& lines);

// A line of input, shortened for an error message.
std::string Quote(std::string_view line);

}  // namespace sub
