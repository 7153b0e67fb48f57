/*
 * Splits subtitle input into checked lines and builds cue text for the SRT and SSA readers. Lines
 * runs first, so later steps see only valid UTF-8 without line ends. AppendEscaped and JoinLines
 * then keep raw markup characters and empty lines out of the cue text.
 */
#include "sub/text.h"

#include <fmt/format.h>

#include <cstdint>

#include "util/utf8.h"

namespace sub {

namespace {

// NUL is refused too: WebVTT readers replace it, so it cannot survive a
// conversion.
bool ValidUTF8(std::string_view s) { return s.find('\0') == std::string_view::npos && util::ValidUTF8(s); }

}  // namespace

util::Result<std::vector<std::string_view>> Lines(std::string_view data) {
  if (data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = data.size();
    // A view into data, not a copy, so the caller must keep the input alive while using the lines.
    lines.push_back(data.substr(start, end - start));
    if (end < data.size() && data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n') ++end;
    // A line end at the very end of the input adds no further line: "a\n" gives one line, "a\n\n"
    // gives two.
    start = end + 1;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!ValidUTF8(lines[i])) return util::Fail(fmt::format("line {}: text is not valid UTF-8", i + 1));
  }
  return lines;
}

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool IsBlank(std::string_view s) { return Trim(s).empty(); }

void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    if (IsBlank(l)) continue;
    // The separator goes in only after earlier text, so skipped lines leave no newline at the
    // start or end.
    if (!out.empty()) out += '\n';
    out += l;
  }
  return out;
}

std::string Quote(std::string_view line) {
  constexpr size_t kMax = 40;
  if (line.size() <= kMax) return fmt::format("`{}`", line);
  // A two-byte character starting at byte 39 has its second byte at 40, so the cut moves back to
  // 39.
  size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;  // whole characters
  return fmt::format("`{}...`", line.substr(0, cut));
}

}  // namespace sub
