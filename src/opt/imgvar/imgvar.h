// Image variants: the treatment a published view of a stored image gets
// (unchanged, blurred for censoring, lightly blurred as a teaser, or cropped
// square as a site icon). Stored as an INTEGER (`img.thumb_var`).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "stor/value.h"
#include "util/error.h"

namespace opt::imgvar {

class ImgVar {
 public:
  static const ImgVar None, Normal, Censor, Teaser, Icon;

  constexpr ImgVar() = default;
  constexpr explicit ImgVar(std::uint16_t v) : v_(v) {}
  constexpr std::uint16_t value() const { return v_; }
  constexpr bool operator==(const ImgVar&) const = default;

  // "normal", "censor", "teaser", "icon"; "none" for 0 and any other value.
  std::string String() const;

  // The HTML option elements of a variant picker for the values the owner
  // may choose (normal, censor, teaser), one per line, the receiver's marked
  // `selected`.
  std::string ShowOptions() const;

  // NULL keeps the value; an INTEGER from 0 to 65535 becomes the value; an
  // INTEGER outside that range or any other type is an error.
  util::Status Scan(const stor::Value& v);
  // The number as an INTEGER.
  stor::Value Value() const { return static_cast<std::int64_t>(v_); }

 private:
  std::uint16_t v_ = 0;
};

inline constexpr ImgVar ImgVar::None{0};
inline constexpr ImgVar ImgVar::Normal{1};
inline constexpr ImgVar ImgVar::Censor{2};
inline constexpr ImgVar ImgVar::Teaser{3};
inline constexpr ImgVar ImgVar::Icon{4};

// The variant named by s, ignoring case and surrounding blanks: "normal",
// "censor", "teaser", "icon", or the number 1, 2 or 3. Every failure gives
// Normal with the error: "could not parse image variant `<s>` as number:
// <cause>" for text that is neither a name nor a 16-bit unsigned number,
// "not a valid image variant: <s>" for any other number (<s> trimmed and
// lower-cased).
std::pair<ImgVar, util::Status> FromStr(std::string_view s);

}  // namespace opt::imgvar
