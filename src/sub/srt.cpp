#include "sub/srt.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "sub/text.h"
#include "util/strings.h"

namespace sub {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), IsDigit); }

// Reads between min and max digits at s[i] into v, moving i past them.
bool Digits(std::string_view s, size_t& i, size_t min, size_t max, std::int64_t& v) {
  size_t start = i;
  v = 0;
  while (i < s.size() && IsDigit(s[i]) && i - start < max) v = v * 10 + (s[i++] - '0');
  return i - start >= min && (i >= s.size() || !IsDigit(s[i]));
}

bool Expect(std::string_view s, size_t& i, std::string_view chars) {
  if (i >= s.size() || chars.find(s[i]) == std::string_view::npos) return false;
  ++i;
  return true;
}

// "H:MM:SS,mmm" (hours of one digit or more, "." accepted for ",").
bool ParseTime(std::string_view s, std::int64_t& ms) {
  size_t i = 0;
  std::int64_t h, m, sec, frac;
  if (!Digits(s, i, 1, 9, h) || !Expect(s, i, ":") || !Digits(s, i, 2, 2, m) || !Expect(s, i, ":") ||
      !Digits(s, i, 2, 2, sec) || !Expect(s, i, ",.") || !Digits(s, i, 3, 3, frac) || i != s.size()) {
    return false;
  }
  if (m > 59 || sec > 59) return false;
  ms = ((h * 60 + m) * 60 + sec) * 1000 + frac;
  return true;
}

bool HasArrow(std::string_view line) { return line.find("-->") != std::string_view::npos; }

// The start and end of a time line (one that holds "-->"); no is its line
// number for errors.
util::Result<std::pair<std::int64_t, std::int64_t>> ParseTimeLine(std::string_view line, size_t no) {
  size_t arrow = line.find("-->");
  std::string_view a = Trim(line.substr(0, arrow));
  std::string_view rest = Trim(line.substr(arrow + 3));
  std::string_view b = rest.substr(0, rest.find_first_of(" \t"));
  std::int64_t start, end;
  if (!ParseTime(a, start)) return util::Fail(fmt::format("line {}: bad time stamp {}", no, Quote(a)));
  if (!ParseTime(b, end)) return util::Fail(fmt::format("line {}: bad time stamp {}", no, Quote(b)));
  if (end < start) return util::Fail(fmt::format("line {}: cue ends before it starts", no));
  return std::pair{start, end};
}

enum class TagUse { Keep, Drop, Text };

// What to do with the "<" at the start of s: a tag WebVTT also knows is kept
// (len and tag say how long it is and its lower-case form), a font tag is
// dropped, anything else is text.
TagUse MatchTag(std::string_view s, size_t& len, std::string& tag) {
  size_t i = 1;
  bool end_tag = i < s.size() && s[i] == '/';
  if (end_tag) ++i;
  size_t name_at = i;
  while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
  std::string name = util::ToLower(s.substr(name_at, i - name_at));
  size_t gt = s.find('>', i);
  if (name.empty() || gt == std::string_view::npos) return TagUse::Text;
  std::string_view inner = s.substr(i, gt - i);
  len = gt + 1;
  if ((name == "i" || name == "b" || name == "u") && IsBlank(inner)) {
    tag = (end_tag ? "</" : "<") + name + ">";
    return TagUse::Keep;
  }
  if (name == "font" && (inner.empty() || inner[0] == ' ' || inner[0] == '\t') &&
      inner.find('<') == std::string_view::npos) {
    return TagUse::Drop;
  }
  return TagUse::Text;
}

// One line of SRT text as WebVTT cue text.
std::string CueLine(std::string_view line) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    char c = line[i];
    if (c == '{' && i + 1 < line.size() && line[i + 1] == '\\') {
      size_t close = line.find('}', i);
      if (close != std::string_view::npos) {
        i = close + 1;
        continue;
      }
    }
    if (c == '<') {
      size_t len = 0;
      std::string tag;
      switch (MatchTag(line.substr(i), len, tag)) {
        case TagUse::Keep:
          out += tag;
          i += len;
          continue;
        case TagUse::Drop:
          i += len;
          continue;
        case TagUse::Text:
          break;
      }
    }
    AppendEscaped(out, line.substr(i, 1));
    ++i;
  }
  return out;
}

}  // namespace

util::Result<Cues> ParseSRT(std::string_view data) {
  std::vector<std::string_view> lines = TRY(Lines(data));
  const size_t n = lines.size();

  // A cue starts at k when k holds a time line, or a number directly
  // followed by one.
  auto time_line_at = [&](size_t k) -> size_t {
    if (AllDigits(Trim(lines[k])) && k + 1 < n && HasArrow(lines[k + 1])) return k + 1;
    return HasArrow(lines[k]) ? k : n;
  };
  auto starts_cue = [&](size_t k) {
    size_t t = time_line_at(k);
    return t < n && ParseTimeLine(lines[t], t + 1).has_value();
  };

  Cues cues;
  std::vector<std::string> text;  // lines of the last cue
  auto finish = [&] {
    if (!cues.empty()) cues.back().Text = JoinLines(text);
    text.clear();
  };
  auto read_text = [&](size_t& i) {
    while (i < n && !IsBlank(lines[i]) && !starts_cue(i)) text.push_back(CueLine(lines[i++]));
  };

  for (size_t i = 0; i < n;) {
    if (IsBlank(lines[i])) {
      ++i;
      continue;
    }
    if (size_t t = time_line_at(i); t < n) {
      auto [start, end] = TRY(ParseTimeLine(lines[t], t + 1));
      finish();
      cues.push_back(Cue{start, end, ""});
      i = t + 1;
      read_text(i);
      continue;
    }
    if (cues.empty()) {
      return util::Fail(fmt::format("line {}: expected a cue number or time line, found {}", i + 1,
                                    Quote(Trim(lines[i]))));
    }
    read_text(i);  // text that went on after a blank line
  }
  finish();

  std::erase_if(cues, [](const Cue& c) { return c.Text.empty(); });
  if (cues.empty()) return util::Fail("no cues found");
  return cues;
}

}  // namespace sub
