/*
 * Draws one picture over another as a chain of vips operations. The placement settings give a box,
 * the mark is fitted into it, then scaled, turned and faded, and its corner is computed last
 * because turning changes its size. Both pictures get an alpha band for the blend, and the base's
 * own lack of one is restored afterwards.
 */
#include "img/watermark.h"

#include <fmt/format.h>
#include <vips/vips8>

#include <algorithm>
#include <cmath>

namespace img {

namespace {

using vips::VImage;

// An 8-bit sRGB picture with an alpha band.
VImage WithAlpha(VImage v) {
  if (v.bands() < 3) v = v.colourspace(VIPS_INTERPRETATION_sRGB);
  if (!v.has_alpha()) v = v.bandjoin_const({255});
  return v;
}

}  // namespace

std::pair<int, int> MarkBox(const WtrConf& conf, int w, int h) {
  // Scale 25 on 1920 x 1080 gives a box of 480 x 270.
  return {static_cast<int>(conf.Scale * static_cast<float>(w) / 100.0f),
          static_cast<int>(conf.Scale * static_cast<float>(h) / 100.0f)};
}

std::pair<int, int> FitMark(int mark_w, int mark_h, int box_w, int box_h) {
  if (box_w <= 0 || box_h <= 0 || mark_w <= 0 || mark_h <= 0) return {0, 0};
  if (mark_w <= box_w && mark_h <= box_h) return {mark_w, mark_h};
  float rw = static_cast<float>(mark_w) / static_cast<float>(box_w);
  float rh = static_cast<float>(mark_h) / static_cast<float>(box_h);
  // The side that exceeds its box more decides the scale: a 1000 x 500 mark in a 480 x 270 box has
  // ratios 2.08 and 1.85, so the width becomes 480 and the height 240. The clamp keeps a very thin
  // mark at 1 pixel or more.
  if (rw >= rh) {
    int h = static_cast<int>(std::lround(static_cast<float>(mark_h) * static_cast<float>(box_w) / mark_w));
    return {box_w, std::clamp(h, 1, box_h)};
  }
  int w = static_cast<int>(std::lround(static_cast<float>(mark_w) * static_cast<float>(box_h) / mark_h));
  return {std::clamp(w, 1, box_w), box_h};
}

std::pair<int, int> MarkOrigin(const WtrConf& conf, int w, int h, int mark_w, int mark_h) {
  // X moves the mark's centre, with 0 in the middle and 100 on the right edge: for a width of 1920
  // and a mark of 480, X = 50 gives 960 + 480 - 240 = 1200.
  int px = w / 2 + static_cast<int>(conf.X * static_cast<float>(w) / 200.0f) - mark_w / 2;
  int py = static_cast<int>(conf.Y * static_cast<float>(h) / 200.0f) + h / 2 - mark_h / 2;
  return {px, py};
}

util::Result<Image> Watermark(const Image& base, const Image& mark, const std::optional<WtrConf>& conf_in) {
  if (base.Empty()) return base;
  const WtrConf conf = conf_in.value_or(WtrConf::Default());
  const int W = base.Width(), H = base.Height();
  auto [box_w, box_h] = MarkBox(conf, W, H);
  auto [fit_w, fit_h] = FitMark(mark.Width(), mark.Height(), box_w, box_h);
  try {
    VImage out = base.V();
    // An empty mark has width 0 and also ends here, before mark.V() would dereference its null
    // pointer.
    if (fit_w == 0 || fit_h == 0) return Image(out);  // nothing to draw

    // Resampling, rotation and the fade work on premultiplied pixels so the
    // transparent surroundings do not bleed their colour into the edges.
    VImage m = WithAlpha(mark.V()).premultiply();
    if (fit_w != mark.Width() || fit_h != mark.Height()) {
      m = m.resize(static_cast<double>(fit_w) / mark.Width(),
                   VImage::option()
                       ->set("vscale", static_cast<double>(fit_h) / mark.Height())
                       ->set("kernel", VIPS_KERNEL_LANCZOS3));
    }
    // A full turn of 360 becomes 0 and skips the resampling.
    float angle = std::fmod(conf.Angle, 360.0f);
    if (angle != 0) {
      // vips turns clockwise; the placement's angle is counter-clockwise.
      m = m.rotate(-static_cast<double>(angle),
                   VImage::option()
                       ->set("interpolate", vips::VInterpolate::new_from_name("bicubic"))
                       ->set("background", std::vector<double>{0, 0, 0, 0}));
    }
    m = m.unpremultiply();
    if (conf.Trans > 0) {
      double fade = std::min(255.0, static_cast<double>(conf.Trans) * 255.0 / 100.0);
      VImage a = m[m.bands() - 1];
      // The fade is subtracted, not multiplied: Trans 40 takes off 102, so alpha 255 becomes 153
      // and alpha 80 becomes 0 instead of going negative.
      VImage alpha = (a < fade).ifthenelse(0, a - fade);
      m = m.extract_band(0, VImage::option()->set("n", m.bands() - 1)).bandjoin(alpha);
    }
    m = m.cast(VIPS_FORMAT_UCHAR).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));

    // A turned mark has a larger canvas than fit_w x fit_h, so its actual size is needed to keep
    // it centred on the same point.
    auto [px, py] = MarkOrigin(conf, W, H, m.width(), m.height());
    bool base_alpha = out.has_alpha();
    VImage under = WithAlpha(out);
    VImage drawn = under.composite2(m, VIPS_BLEND_MODE_OVER,
                                    VImage::option()
                                        ->set("x", px)
                                        ->set("y", py)
                                        ->set("compositing_space", VIPS_INTERPRETATION_sRGB));
    drawn = drawn.cast(VIPS_FORMAT_UCHAR);
    if (!base_alpha) drawn = drawn.extract_band(0, VImage::option()->set("n", 3));
    return Image(drawn.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
  } catch (const vips::VError& e) {
    return util::Fail(fmt::format("drawing watermark: {}", e.what()));
  }
}

}  // namespace img
