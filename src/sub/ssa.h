// SubStation Alpha (SSA) and Advanced SubStation Alpha (ASS) subtitles.
#pragma once

#include <string_view>

#include "sub/cue.h"
#include "util/error.h"

namespace sub {

// The cues of the Dialogue lines of an SSA or ASS file's [Events] section.
// The section's Format line gives the column order; it must name Start, End
// and Text, Text last. A Dialogue line is split on its first commas only,
// so the text keeps its own. Times are H:MM:SS.cc (hundredths of a second;
// a fraction of one to three digits is read as a decimal fraction).
// Other sections, Comment lines and ";" comments are skipped; section and
// line names are matched in any case; line ends and a byte-order mark are
// handled as for SRT.
//
// Text: "\N" and "\n" become line breaks, "\h" a no-break space, override
// blocks "{...}" are dropped, and "&", "<" and ">" are escaped. Lines left
// blank are dropped, cues left without text skipped.
//
// Fails with "line N: ..." for a Dialogue line before the Format line, a
// Format line without the needed columns, a Dialogue line with too few
// fields, a bad time stamp, a cue that ends before it starts, or text that
// is not UTF-8; with "no [Events] section found" and "no cues found".
util::Result<Cues> ParseSSA(std::string_view data);

}  // namespace sub
