/*
 * Turns an Aspect into its ratio, its label or a list of HTML options, and reads one back from
 * text. AspectFromStr accepts both the ratios String writes and the numbers ShowOptions puts in
 * its value attributes, so what either produces can be parsed again.
 */
#include "opt/embed/embed.h"

#include <fmt/format.h>

#include <charconv>

#include "util/strings.h"

namespace opt::embed {

std::string_view String(Aspect a) {
  switch (a) {
    case Aspect::Horizontal: return "16:9";
    case Aspect::Vertical: return "9:16";
    case Aspect::Square: return "1:1";
    default: return "none";
  }
}

std::string_view Label(Aspect a) {
  switch (a) {
    case Aspect::Horizontal: return "Horizontal (16:9)";
    case Aspect::Vertical: return "Vertical (9:16)";
    case Aspect::Square: return "Square (1:1)";
    default: return "None";
  }
}

util::Result<Aspect> AspectFromStr(std::string_view in) {
  const std::string s = util::ToLower(util::TrimSpace(in));
  if (s == "1:1") return Aspect::Square;
  if (s == "16:9") return Aspect::Horizontal;
  if (s == "9:16") return Aspect::Vertical;
  if (s == "none") return Aspect::None;
  std::uint16_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The whole text must be digits: "3x" stops early and "-1" is no unsigned number, both invalid
  // syntax, while "70000" overflows 16 bits and is out of range.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
    std::string cause = ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax";
    return util::Fail(fmt::format("could not parse embed aspect `{}` as number: {}", s, cause));
  }
  // This bound and the loop in ShowOptions must cover the same values.
  if (n > 3) return util::Fail(fmt::format("not a valid aspect: {}", s));
  return static_cast<Aspect>(n);
}

std::string ShowOptions(Aspect current) {
  std::string out;
  for (std::uint16_t v = 0; v <= 3; ++v) {
    auto a = static_cast<Aspect>(v);
    out += fmt::format("<option value=\"{}\"{}>{}</option>\n", v, a == current ? " selected" : "", Label(a));
  }
  return out;
}

}  // namespace opt::embed
