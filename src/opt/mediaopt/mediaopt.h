// Display options of media: what a template, or an image written in
// Markdown, asks of the presentation of a picture, audio, video or embed
// (size, variant, alternative text, censoring, caption) and the subject
// whose media is shown.
//
// Options are parsed from loose arguments, the way templates pass them: a
// size, a variant, option words, a copied ShowOpts, and the subject last.
// A ShowOpts refers to its subject and must not outlive it. Plain values;
// safe to use from any thread that owns them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "img/size.h"
#include "opt/imgvar/imgvar.h"
#include "stor/feed/feed.h"
#include "stor/img/img.h"
#include "stor/post/post.h"
#include "stor/water/water.h"
#include "util/log/log.h"

namespace opt::mediaopt {

// The full presentation of a post's media, or a thumbnail picture only.
class Display {
 public:
  static const Display Media, Thumb;

  constexpr Display() = default;
  constexpr explicit Display(std::uint16_t v) : v_(v) {}
  constexpr std::uint16_t value() const { return v_; }
  constexpr bool operator==(const Display&) const = default;

  // "media", "thumb", or "" for any other value.
  std::string String() const;

 private:
  std::uint16_t v_ = 0;
};

inline constexpr Display Display::Media{0};
inline constexpr Display Display::Thumb{1};

struct ShowOpts {
  mediaopt::Display Display;                 // media or thumb
  opt::imgvar::ImgVar Variant;               // None lets the presentation choose
  ::img::Size Size;                          // side in pixels; 0 until parsed
  bool Width = false;                        // the size constrains the width
  bool Height = false;                       // the size constrains the height
  std::string Alt;                           // overrides the picture's own text
  bool NoCensor = false;                     // never censor
  bool NoCaption = false;                    // leave out the caption
  bool Eager = false;                        // load at once (among a page's first pictures)
  bool Priority = false;                     // eager and fetched first (a page's main picture)
  bool Zoom = false;                         // a figure's picture links its largest view
  std::string Sizes;                         // the img's sizes; "" for its announced width
  const stor::img::Img* Img = nullptr;       // the picture to show, or none
  const stor::post::Post* Post = nullptr;    // the post whose media is shown, or none

  ShowOpts Clone() const { return *this; }

  // The width and height to announce for a picture of x by y pixels at
  // this size: scaled to the size on the constrained side, or fitted into
  // the size box (never enlarged) when neither or both sides are.
  // Divisions truncate; a scaled side is at least 1.
  std::pair<int, int> Dimensions(int x, int y) const;

  // A group "opt" with display, variant, size, width, height, alt, nocensor,
  // eager, priority, zoom and sizes.
  util::log::Attr LogGrp() const;
};

// One loose argument. Subjects are pointers to records the caller keeps.
using Arg = std::variant<ShowOpts, const ShowOpts*, ::img::Size, std::int64_t, Display,
                         opt::imgvar::ImgVar, std::string, const stor::img::Img*,
                         const stor::post::Post*, const stor::water::Water*, const stor::feed::Feed*>;

// Parses display options. A ShowOpts argument is copied whole (the last one
// wins); sizes and integers set Size; a Display or variant sets its field;
// a string is tried as a size word ("sml", "med", "lrg", "top" and their
// long forms), a variant ("normal", "censor", "teaser", "icon", "1" to "3"),
// a decimal size, then as "thumb", "width", "height", "nocensor",
// "nocaption", "eager", "priority", "zoom", "alt:<text>" or
// "sizes:<media conditions and lengths>"; anything else is ignored. Size 0
// becomes 320 for thumbs and 640 otherwise. Unless a copied ShowOpts already names both
// picture and post, the last argument is the subject: a picture; a post
// (with its picture, or the post whose media it shows when it has none of
// its own); a watermark's picture; a feed's picture or, without one, the
// picture of its newest published, uncensored post.
ShowOpts Opts(std::span<const Arg> args);
inline ShowOpts Opts(std::initializer_list<Arg> args) { return Opts(std::span<const Arg>(args.begin(), args.size())); }

}  // namespace opt::mediaopt
