// Image sizes, variants and resolutions for templates. Inside funcs the
// image library is always named ::img, this namespace funcs::img.
#pragma once

#include <string>

#include "img/size.h"
#include "link/link.h"
#include "opt/imgvar/imgvar.h"

namespace funcs::img {

inline constexpr ::img::Size Top = ::img::Size::Top;
inline constexpr ::img::Size Lrg = ::img::Size::Large;
inline constexpr ::img::Size Med = ::img::Size::Medium;
inline constexpr ::img::Size Sml = ::img::Size::Small;
inline constexpr opt::imgvar::ImgVar Normal = opt::imgvar::ImgVar::Normal;
inline constexpr opt::imgvar::ImgVar Censor = opt::imgvar::ImgVar::Censor;
inline constexpr opt::imgvar::ImgVar Teaser = opt::imgvar::ImgVar::Teaser;

// "<width>x<height>" of an image link's variant; empty for other links.
std::string Res(const lnk::Link& l);

}  // namespace funcs::img
