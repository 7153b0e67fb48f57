// Pixel bounds and encoder qualities, and the fit arithmetic every image
// size of the site comes from. All sizes are in pixels; all arithmetic is
// integer, with divisions truncating toward zero.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "util/error.h"

namespace img {

// The side of the square box an image is fitted into.
class Size {
 public:
  static const Size None, Small, Medium, Large, Top;

  constexpr Size() = default;
  constexpr explicit Size(int px) : px_(px) {}
  constexpr int px() const { return px_; }
  constexpr bool operator==(const Size&) const = default;

  // "Small(320)" for the named sizes, "%d" for others.
  std::string String() const;

  // (w, h) fitted into the box, never enlarged, no side below 1.
  // Both sides must be positive.
  std::pair<int, int> Dimensions(int w, int h) const;
  // Scaled so that the width is the size (up or down). A width of 0 gives
  // (w, h) back.
  std::pair<int, int> Width(int w, int h) const;
  // Scaled so that the height is the size (up or down). A height of 0 gives
  // (w, h) back.
  std::pair<int, int> Height(int w, int h) const;

 private:
  int px_ = 0;
};

inline constexpr Size Size::None{0};
inline constexpr Size Size::Small{320};
inline constexpr Size Size::Medium{640};
inline constexpr Size Size::Large{1280};
inline constexpr Size Size::Top{2560};

// "sml"/"small", "med"/"medium", "lrg"/"large", "top", ignoring case and
// surrounding blanks. Anything else gives Small and
// "image size not recognized: <s>".
std::pair<Size, util::Status> SizeFromStr(std::string_view s);

// An encoder quality, 1 to 100.
class Quality {
 public:
  static const Quality Low, Med, High, Top;

  constexpr Quality() = default;
  constexpr explicit Quality(int q) : q_(q) {}
  constexpr int value() const { return q_; }
  constexpr bool operator==(const Quality&) const = default;

  // "Top(90)" for the named qualities, "%d" for others.
  std::string String() const;

 private:
  int q_ = 0;
};

inline constexpr Quality Quality::Low{65};
inline constexpr Quality Quality::Med{75};
inline constexpr Quality Quality::High{85};
inline constexpr Quality Quality::Top{90};

}  // namespace img
