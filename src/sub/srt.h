// SubRip (SRT) subtitles.
#pragma once

#include <string_view>

#include "sub/cue.h"
#include "util/error.h"

namespace sub {

// The cues of an SRT file: blocks of a cue number, a time line
// "HH:MM:SS,mmm --> HH:MM:SS,mmm" and lines of text, separated by blank
// lines. Times are exact to the millisecond.
//
// Tolerated: a byte-order mark; CRLF, LF or CR line ends; extra blank lines;
// no blank line at the end, or before a cue whose time line follows its
// number directly; a missing cue number; "." instead of ","; hours of any
// number of digits; anything after the end time (position coordinates); a
// blank line inside a cue's text (the text goes on).
//
// Text keeps the tags <i>, <b>, <u> and their end tags (in lower case),
// which WebVTT knows too; <font ...> and </font> are dropped, as are
// positioning blocks such as {\an8}; every other "<", and every "&" and
// ">", is escaped. Lines left blank are dropped, cues left without text
// skipped.
//
// Fails with "line N: ..." for a bad time stamp, a cue that ends before it
// starts, text before the first cue or text that is not UTF-8, and with
// "no cues found" when nothing is left.
util::Result<Cues> ParseSRT(std::string_view data);

}  // namespace sub
