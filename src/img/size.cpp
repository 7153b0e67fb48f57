/*
 * Scales widths and heights to a pixel bound, turns sizes and qualities into text, and names back
 * into sizes. The scaling multiplies before it divides, in 64 bits, so the ratio is not truncated
 * early and large sides do not overflow. An unknown name still yields a usable size, so callers
 * must look at the status to notice it.
 */
#include "img/size.h"

#include <fmt/format.h>

#include <algorithm>

#include "util/strings.h"

namespace img {

std::string Size::String() const {
  switch (px_) {
    case 0: return fmt::format("None({})", px_);
    case 320: return fmt::format("Small({})", px_);
    case 640: return fmt::format("Medium({})", px_);
    case 1280: return fmt::format("Large({})", px_);
    case 2560: return fmt::format("Top({})", px_);
    default: return fmt::format("{}", px_);
  }
}

std::pair<int, int> Size::Dimensions(int w, int h) const {
  const long long s = px_;
  if (s >= w && s >= h) return {w, h};
  long long x = w, y = h;
  if (s < x) {
    // A 3000 x 4000 picture in a 1280 box becomes 1280 x 1706 here; that is still too tall, so the
    // second step starts from these reduced sides and gives 960 x 1280. A very flat picture would
    // truncate to 0 and is lifted to 1.
    y = std::max(1LL, s * y / x);
    x = s;
  }
  if (s >= y) return {static_cast<int>(x), static_cast<int>(y)};
  x = std::max(1LL, s * x / y);
  y = s;
  return {static_cast<int>(x), static_cast<int>(y)};
}

// A side of 0 (a video that could not be measured) gives no ratio to scale
// by; the input comes back rather than a division by zero.
std::pair<int, int> Size::Width(int w, int h) const {
  if (w == px_ || w == 0) return {w, h};
  return {px_, static_cast<int>(static_cast<long long>(px_) * h / w)};
}

std::pair<int, int> Size::Height(int w, int h) const {
  if (h == px_ || h == 0) return {w, h};
  return {static_cast<int>(static_cast<long long>(px_) * w / h), px_};
}

std::pair<Size, util::Status> SizeFromStr(std::string_view s) {
  const std::string t = util::ToLower(util::TrimSpace(s));
  if (t == "sml" || t == "small") return {Size::Small, {}};
  if (t == "med" || t == "medium") return {Size::Medium, {}};
  if (t == "lrg" || t == "large") return {Size::Large, {}};
  if (t == "top") return {Size::Top, {}};
  return {Size::Small, util::Fail(fmt::format("image size not recognized: {}", s))};
}

std::string Quality::String() const {
  switch (q_) {
    case 65: return fmt::format("Low({})", q_);
    case 75: return fmt::format("Med({})", q_);
    case 85: return fmt::format("High({})", q_);
    case 90: return fmt::format("Top({})", q_);
    default: return fmt::format("{}", q_);
  }
}

}  // namespace img
