/*
 * Turns the loose arguments of a template call into one set of display options and works out the
 * width and height to announce for a picture. Opts drives the parsing: it first takes over a
 * copied ShowOpts, then lets each size, number, display, variant or string change a field, with
 * strings going through ApplyWord. The default size comes after that, and SetSubject last reads
 * the picture or post from the final argument. Dimensions works later on the finished options and
 * changes nothing in them.
 */
#include "opt/mediaopt/mediaopt.h"

#include <charconv>

#include "util/strings.h"

namespace opt::mediaopt {

namespace {

// Joins several lambdas into one visitor for std::visit. A lambda that takes exactly the held type
// wins over the generic one, which catches the remaining alternatives.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

// A decimal integer, the whole of s.
std::optional<std::int64_t> Decimal(std::string_view s) {
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The end check rejects text with a tail, such as "12px", and ec reports a number too large for
  // 64 bits.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return n;
}

// The order of the attempts decides the meaning: "2" is taken as a variant before Decimal sees it,
// while "320" is no variant and becomes a size.
void ApplyWord(ShowOpts& o, const std::string& s) {
  std::string_view trimmed = util::TrimSpace(s);
  if (auto [size, ok] = ::img::SizeFromStr(trimmed); ok) {
    o.Size = size;
    return;
  }
  if (auto [var, ok] = opt::imgvar::FromStr(trimmed); ok) {
    o.Variant = var;
    return;
  }
  if (auto n = Decimal(trimmed)) {
    o.Size = ::img::Size(static_cast<int>(*n));
    return;
  }
  if (s == "thumb") {
    o.Display = Display::Thumb;
  } else if (s == "width") {
    o.Width = true;
  } else if (s == "height") {
    o.Height = true;
  } else if (s == "nocensor") {
    o.NoCensor = true;
  } else if (s == "nocaption") {
    o.NoCaption = true;
  } else if (s == "eager") {
    o.Eager = true;
  } else if (s == "priority") {
    o.Priority = true;
  } else if (s == "zoom") {
    o.Zoom = true;
  } else if (s.starts_with("alt:")) {
    // Cut from s, not from trimmed, so the text keeps its blanks and letter case.
    o.Alt = s.substr(4);
  } else if (s.starts_with("sizes:")) {
    o.Sizes = s.substr(6);
  }
}

// The picture a feed is shown with: its own, else its fallback.
const stor::img::Img* FeedImg(const stor::feed::Feed& f) {
  if (f.Img.HasImg()) return &f.Img;
  if (f.Show) return &*f.Show;
  return nullptr;
}

void SetSubject(ShowOpts& o, const Arg& subject) {
  std::visit(Overload{
                 [&](const stor::img::Img* im) {
                   if (im != nullptr) o.Img = im;
                 },
                 [&](const stor::post::Post* p) {
                   if (p == nullptr) return;
                   // From here on p is the post that has the media, so Post and Img both refer to
                   // it.
                   if (!p->HasMedia() && p->Media) p = p->Media.get();
                   o.Post = p;
                   o.Img = &p->Img;
                 },
                 [&](const stor::water::Water* w) {
                   if (w != nullptr && w->Img.HasImg()) o.Img = &w->Img;
                 },
                 [&](const stor::feed::Feed* f) {
                   if (f != nullptr) {
                     if (const auto* im = FeedImg(*f)) o.Img = im;
                   }
                 },
                 [](const auto&) {},
             },
             subject);
}

}  // namespace

std::string Display::String() const {
  switch (v_) {
    case 0: return "media";
    case 1: return "thumb";
    default: return "";
  }
}

std::pair<int, int> ShowOpts::Dimensions(int x, int y) const {
  const int s = Size.px();
  if (Width && !Height) {
    if (x == s) return {s, y};
    // The product is formed in 64 bits so that it cannot overflow an int before the division.
    return {s, x == 0 ? y : static_cast<int>(static_cast<std::int64_t>(y) * s / x)};
  }
  if (Height && !Width) {
    if (y == s) return {x, s};
    return {y == 0 ? x : static_cast<int>(static_cast<std::int64_t>(x) * s / y), s};
  }
  if (s >= x && s >= y) return {x, y};
  int w = x, h = y;
  if (w > s) {
    h = std::max(1, static_cast<int>(static_cast<std::int64_t>(h) * s / w));
    w = s;
  }
  // Tests the height already scaled above: 900 by 1600 at size 640 first becomes 640 by 1137, then
  // 360 by 640.
  if (h > s) {
    w = std::max(1, static_cast<int>(static_cast<std::int64_t>(s) * w / h));
    h = s;
  }
  return {w, h};
}

util::log::Attr ShowOpts::LogGrp() const {
  return util::log::Group("opt", {{"display", Display.String()},
                                  {"variant", Variant.String()},
                                  {"size", Size.String()},
                                  {"width", Width},
                                  {"height", Height},
                                  {"alt", Alt},
                                  {"nocensor", NoCensor},
                                  {"eager", Eager},
                                  {"priority", Priority},
                                  {"zoom", Zoom},
                                  {"sizes", Sizes}});
}

ShowOpts Opts(std::span<const Arg> args) {
  ShowOpts o;
  // A pass of its own, so that a ShowOpts late in the list does not wipe out words given before
  // it.
  for (const Arg& a : args) {
    if (const auto* c = std::get_if<ShowOpts>(&a)) o = c->Clone();
    if (const auto* c = std::get_if<const ShowOpts*>(&a); c != nullptr && *c != nullptr) o = (*c)->Clone();
  }
  for (const Arg& a : args) {
    std::visit(Overload{
                   [&](const ::img::Size& s) { o.Size = s; },
                   [&](std::int64_t n) { o.Size = ::img::Size(static_cast<int>(n)); },
                   [&](const Display& d) { o.Display = d; },
                   [&](const opt::imgvar::ImgVar& v) { o.Variant = v; },
                   [&](const std::string& s) { ApplyWord(o, s); },
                   [](const auto&) {},
               },
               a);
  }
  // Must follow the loop, since a later argument may still change Display.
  if (o.Size.px() == 0) o.Size = o.Display == Display::Thumb ? ::img::Size::Small : ::img::Size::Medium;
  if ((o.Img != nullptr && o.Post != nullptr) || args.empty()) return o;
  SetSubject(o, args.back());
  return o;
}

}  // namespace opt::mediaopt
