// The markup of media: the img element that picks the right published
// variant of a picture for a requested size, the full media figure of a post
// (picture, audio or video with its tracks, or a video embed; its caption;
// the censoring wrapper), and a page's Open Graph and card meta elements.
//
// Each function parses its own options (opt::mediaopt::Opts) from the
// arguments, the subject last, or takes parsed options. Results are safe
// markup; a missing subject or picture gives an empty result, never a
// failure. Stateless and thread-safe.
#pragma once

#include <span>
#include <string_view>

#include "funcs/safe.h"
#include "link/link.h"
#include "opt/mediaopt/mediaopt.h"
#include "stor/item/item.h"

namespace funcs::media {

using opt::mediaopt::Arg;
using opt::mediaopt::ShowOpts;

// The published variant to show: the requested one, or for thumbnails the
// picture's own thumbnail variant; normal variants are chosen by size.
// Null without a picture that has bytes.
stor::item::ImgLink ImgSrc(const ShowOpts& o);
stor::item::ImgLink ImgSrc(std::span<const Arg> args);

// The srcset candidates of a picture shown in variant v: every published
// view of that variant with its width in pixels ("<link> 320w, ..."). A
// normal picture has as many views as its size warrants (Small, Medium,
// Large, Top); a censored or teaser view is one file. Empty without bytes.
std::string SrcSet(const stor::img::Img& im, opt::imgvar::ImgVar v);

// An img element, or empty: lazy loading unless Eager, fetched first
// (fetchpriority high, not lazy) when Priority; src, the srcset of the
// variant shown and sizes (the option's, else the announced width up to
// the viewport's); the announced width and height; the alternative text,
// empty for none. A censored post shows its censored variant unless
// NoCensor is set.
SafeHTML Img(const ShowOpts& o);
SafeHTML Img(std::span<const Arg> args);

// The media figure of the options' post: the censoring wrapper first when
// the post is censored, then the picture, player or embed with its caption;
// a thumbnail only for thumb display; empty without a post. With Zoom the
// picture of a post without audio or video is a link to its largest view
// (class "zoom", data-width and data-height of that view).
SafeHTML Show(const ShowOpts& o);
SafeHTML Show(std::span<const Arg> args);

// Open Graph and card meta elements for a page showing the subject, with
// absolute addresses made from siteURL; empty without a post or picture.
SafeHTML Meta(std::string_view siteURL, const ShowOpts& o);
SafeHTML Meta(std::string_view siteURL, std::span<const Arg> args);

}  // namespace funcs::media
