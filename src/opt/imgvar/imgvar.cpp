/*
 * Converts image variants between their number, their word, a database value and the options of an
 * HTML picker. Each way in accepts its own range: Scan takes any 16-bit number, while FromStr
 * yields just the four named variants. String and FromStr agree on those four words, so they
 * survive a round trip.
 */
#include "opt/imgvar/imgvar.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <variant>

#include "util/strings.h"

namespace opt::imgvar {

namespace {


}  // namespace

std::string ImgVar::String() const {
  switch (v_) {
    case 1: return "normal";
    case 2: return "censor";
    case 3: return "teaser";
    case 4: return "icon";
    default: return "none";
  }
}

std::string ImgVar::ShowOptions() const {
  std::string out;
  // None and Icon are not offered, so when either is current no option is marked selected.
  for (ImgVar v : {Normal, Censor, Teaser}) {
    out += fmt::format("<option value=\"{}\"{}>{}</option>\n", v.value(),
                       v == *this ? " selected" : "", v.String());
  }
  return out;
}

util::Status ImgVar::Scan(const stor::Value& v) {
  if (std::holds_alternative<std::nullptr_t>(v)) return {};
  if (const auto* i = std::get_if<std::int64_t>(&v)) {
    // Checked before the cast, which would otherwise wrap 65536 to 0, the value of None.
    if (*i < 0 || *i > std::numeric_limits<std::uint16_t>::max()) {
      return util::Fail(fmt::format("scan: image variant {} out of range", *i));
    }
    v_ = static_cast<std::uint16_t>(*i);
    return {};
  }
  return util::Fail(fmt::format("scan: unable to scan type {} into ImgVar", stor::TypeName(v)));
}

std::pair<ImgVar, util::Status> FromStr(std::string_view s) {
  const std::string t = util::ToLower(util::TrimSpace(s));
  if (t == "normal") return {ImgVar::Normal, {}};
  if (t == "censor") return {ImgVar::Censor, {}};
  if (t == "teaser") return {ImgVar::Teaser, {}};
  if (t == "icon") return {ImgVar::Icon, {}};

  // Decimal digits only: no sign, no blanks inside, no other base.
  std::uint16_t n = 0;
  const char* end = t.data() + t.size();
  auto [ptr, ec] = std::from_chars(t.data(), end, n);
  // from_chars reports success even when it stops early: "2x" gives n = 2 with ptr at the x, which
  // is turned into a syntax error here.
  if (ec == std::errc() && ptr != end) ec = std::errc::invalid_argument;
  if (ec != std::errc()) {
    const char* why = ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax";
    return {ImgVar::Normal,
            util::Fail(util::Wrap(util::Error(fmt::format("parsing \"{}\": {}", t, why)),
                                  fmt::format("could not parse image variant `{}` as number", t)))};
  }
  // Icon can be had by its word only: "0" and "4" parse as numbers but fail this range.
  if (n >= ImgVar::Normal.value() && n <= ImgVar::Teaser.value()) return {ImgVar(n), {}};
  return {ImgVar::Normal, util::Fail(fmt::format("not a valid image variant: {}", t))};
}

}  // namespace opt::imgvar
