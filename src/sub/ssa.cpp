/*
 * Turns an SSA or ASS script into cues in one pass over its lines. ParseSSA follows the section
 * headers, takes the column positions from the Format line and uses them to split each Dialogue
 * line that comes after it. ParseTime and CueText then convert the fields. The first error ends
 * the whole parse, and cues come out in file order, which WriteVTT later sorts by start time.
 */
#include "sub/ssa.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "sub/text.h"
#include "util/strings.h"

namespace sub {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads between min and max digits at s[i] into v (and their count into
// len), moving i past them.
bool Digits(std::string_view s, size_t& i, size_t min, size_t max, std::int64_t& v, size_t& len) {
  size_t start = i;
  v = 0;
  while (i < s.size() && IsDigit(s[i]) && i - start < max) v = v * 10 + (s[i++] - '0');
  len = i - start;
  // A digit left over after max digits is a failure, so "123" read with max 2 is refused instead
  // of being split into 12 and 3.
  return len >= min && (i >= s.size() || !IsDigit(s[i]));
}

bool Expect(std::string_view s, size_t& i, char c) {
  if (i >= s.size() || s[i] != c) return false;
  ++i;
  return true;
}

// "H:MM:SS.cc" in milliseconds.
bool ParseTime(std::string_view s, std::int64_t& ms) {
  size_t i = 0, len = 0;
  std::int64_t h, m, sec, frac;
  // Nine hour digits at most keep the millisecond total far inside 64 bits. The final size check
  // refuses anything after the fraction.
  if (!Digits(s, i, 1, 9, h, len) || !Expect(s, i, ':') || !Digits(s, i, 2, 2, m, len) ||
      !Expect(s, i, ':') || !Digits(s, i, 2, 2, sec, len) || !Expect(s, i, '.') ||
      !Digits(s, i, 1, 3, frac, len) || i != s.size()) {
    return false;
  }
  if (m > 59 || sec > 59) return false;
  // len still holds the digit count of the fraction, the last number read. Scaling to three digits
  // makes ".5" 500 ms and ".05" 50 ms, so "1:02:03.45" gives 3723450.
  for (; len < 3; ++len) frac *= 10;
  ms = ((h * 60 + m) * 60 + sec) * 1000 + frac;
  return true;
}

// The text column of a Dialogue line as WebVTT cue text.
std::string CueText(std::string_view t) {
  // Starts with one empty line so that lines.back() is valid from the first character.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < t.size();) {
    char c = t[i];
    if (c == '{') {
      size_t close = t.find('}', i);
      // A brace that is never closed does not start a block and is kept as text.
      if (close != std::string_view::npos) {
        i = close + 1;
        continue;
      }
    }
    if (c == '\\' && i + 1 < t.size()) {
      char e = t[i + 1];
      if (e == 'N' || e == 'n') {
        lines.emplace_back();
        i += 2;
        continue;
      }
      if (e == 'h') {
        // Trim does not strip this character, so a line holding only "\h" is not blank and
        // survives JoinLines.
        lines.back() += "\u00A0";
        i += 2;
        continue;
      }
    }
    // Going byte by byte is fine for UTF-8, since the escaped characters are ASCII and never occur
    // inside a longer sequence. A backslash before any other letter is kept too.
    AppendEscaped(lines.back(), t.substr(i, 1));
    ++i;
  }
  return JoinLines(lines);
}

// Zero-based field positions, with count the number of columns. "Layer, Start, End, Style, Text"
// gives count 5, start 1 and end 2.
struct Columns {
  size_t count = 0, start = 0, end = 0;  // text is the last
};

util::Result<Columns> ParseFormat(std::string_view rest, size_t no) {
  std::vector<std::string> names;
  size_t from = 0;
  for (;;) {
    size_t comma = rest.find(',', from);
    // At the last name comma is npos, and substr cuts the oversized length at the end of the line.
    names.push_back(util::ToLower(Trim(rest.substr(from, comma - from))));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  // Gives names.size() for a name that is not there, which the check below relies on.
  auto at = [&](std::string_view name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  Columns c{names.size(), static_cast<size_t>(at("start")), static_cast<size_t>(at("end"))};
  if (c.start == names.size() || c.end == names.size() || names.back() != "text") {
    return util::Fail(fmt::format("line {}: the Format line must name Start, End and Text, with Text last", no));
  }
  return c;
}

}  // namespace

util::Result<Cues> ParseSSA(std::string_view data) {
  std::vector<std::string_view> lines = TRY(Lines(data));
  // in_events goes off again at the next section header, while seen_events stays on to choose the
  // error message at the end.
  bool in_events = false, seen_events = false;
  std::optional<Columns> cols;
  Cues cues;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t no = i + 1;
    std::string_view line = Trim(lines[i]);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      in_events = util::ToLower(line) == "[events]";
      seen_events = seen_events || in_events;
      continue;
    }
    size_t colon = line.find(':');
    if (!in_events || colon == std::string_view::npos) continue;
    std::string key = util::ToLower(Trim(line.substr(0, colon)));
    std::string_view rest = line.substr(colon + 1);
    // Strips leading blanks only. With nothing but blanks, find_first_not_of gives npos and min
    // limits the cut to the whole rest.
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
    if (key == "format") {
      // A later Format line replaces the columns for the Dialogue lines after it.
      cols = TRY(ParseFormat(rest, no));
      continue;
    }
    if (key != "dialogue") continue;
    if (!cols) return util::Fail(fmt::format("line {}: Dialogue line before the Format line", no));

    // The first count-1 commas end the fields; the text keeps the rest.
    std::vector<std::string_view> fields;
    size_t from = 0;
    // With five columns, "0,0:00:01.00,0:00:02.00,Default,Hi, there" is split at four commas and
    // the text stays "Hi, there".
    while (fields.size() + 1 < cols->count) {
      size_t comma = rest.find(',', from);
      if (comma == std::string_view::npos) break;
      fields.push_back(rest.substr(from, comma - from));
      from = comma + 1;
    }
    if (fields.size() + 1 < cols->count) {
      return util::Fail(fmt::format("line {}: Dialogue line has {} fields, the Format line names {}", no,
                                    fields.size() + 1, cols->count));
    }
    fields.push_back(rest.substr(from));

    std::int64_t start, end;
    // Both positions are below count, and fields now holds exactly count entries, so the indexing
    // stays in range.
    std::string_view a = Trim(fields[cols->start]), b = Trim(fields[cols->end]);
    if (!ParseTime(a, start)) return util::Fail(fmt::format("line {}: bad time stamp {}", no, Quote(a)));
    if (!ParseTime(b, end)) return util::Fail(fmt::format("line {}: bad time stamp {}", no, Quote(b)));
    if (end < start) return util::Fail(fmt::format("line {}: cue ends before it starts", no));
    std::string text = CueText(fields.back());
    // Skipped only after its times were checked, so a bad time stamp fails even on a line without
    // text.
    if (!text.empty()) cues.push_back(Cue{start, end, std::move(text)});
  }
  if (!seen_events) return util::Fail("no [Events] section found");
  if (cues.empty()) return util::Fail("no cues found");
  return cues;
}

}  // namespace sub
