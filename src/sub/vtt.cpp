/*
 * Checks the header of existing WebVTT input and writes cues out as a new WebVTT file. WriteVTT
 * validates the cues before it builds any output, so a bad cue yields an error and no partial
 * text.
 */
#include "sub/vtt.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

namespace sub {

util::Status CheckVTT(std::string_view data) {
  if (data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);
  constexpr std::string_view kMagic = "WEBVTT";
  if (data.starts_with(kMagic)) {
    if (data.size() == kMagic.size()) return {};
    char next = data[kMagic.size()];
    // The signature must end here or be followed by a blank or line end, so "WEBVTTX" is refused.
    if (next == ' ' || next == '\t' || next == '\n' || next == '\r') return {};
  }
  return util::Fail("missing WEBVTT header");
}

std::string VTTTime(std::int64_t ms) {
  // 3723450 gives "01:02:03.450". Hours past 99 simply take more digits.
  return fmt::format("{:02}:{:02}:{:02}.{:03}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000);
}

util::Result<std::string> WriteVTT(const Cues& cues) {
  for (size_t i = 0; i < cues.size(); ++i) {
    const Cue& c = cues[i];
    auto bad = [&](std::string_view why) {
      // A negative start is shown as 0, because VTTTime expects a value of at least 0.
      return util::Fail(fmt::format("cue {} ({}): {}", i + 1, VTTTime(std::max<std::int64_t>(c.Start, 0)), why));
    };
    if (c.Start < 0) return bad("starts before 0");
    if (c.End < c.Start) return bad("ends before it starts");
    if (c.Text.find("\n\n") != std::string::npos || c.Text.starts_with('\n') || c.Text.ends_with('\n')) {
      return bad("text holds an empty line");
    }
    if (c.Text.find('\r') != std::string::npos) return bad("text holds a carriage return");
    // Escaped text cannot trip this, as its arrow reads "--&gt;".
    if (c.Text.find("-->") != std::string::npos) return bad("text holds \"-->\"");
  }

  // WebVTT wants cues in order of their start times.
  std::vector<size_t> order(cues.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorts positions, since the cues are const. The stable sort keeps cues with equal starts in
  // their given order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cues[a].Start < cues[b].Start; });

  std::string out = "WEBVTT\n";
  for (size_t i : order) {
    const Cue& c = cues[i];
    out += '\n';
    out += VTTTime(c.Start);
    out += " --> ";
    out += VTTTime(c.End);
    out += '\n';
    // A cue without text is written as its time line alone.
    if (!c.Text.empty()) {
      out += c.Text;
      out += '\n';
    }
  }
  return out;
}

}  // namespace sub
