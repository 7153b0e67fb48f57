/*
 * Turns display options and a post or picture into HTML: an img element, a whole media figure, or
 * a page's meta elements. One variant rule and one size rule settle which published file is
 * linked, and the source, the srcset and the metadata all go through them. Censoring is applied
 * before that choice, by overriding the variant on a cloned set of options, so the caller's
 * options stay untouched. The figure builder calls the img builder for its pictures and appends
 * finished markup to a string, so text must be escaped or sanitised before it is appended.
 */
#include "funcs/media/media.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "funcs/censor/censor.h"
#include "mark/simple/simple.h"
#include "sanitize/sanitize.h"
#include "stor/post/embed.h"
#include "util/html.h"
#include "util/log/log.h"
#include "util/strings.h"

namespace funcs::media {

namespace {

using opt::imgvar::ImgVar;
using opt::mediaopt::Display;

bool Censored(const stor::post::Post* p) { return p != nullptr && p->IsCensored(); }

// The picture fitted into a b-by-b box, reduced to the side that the
// options constrain (landscape pictures by width, others by height).
int Fit(const ShowOpts& o, const stor::img::Img& im, ::img::Size box) {
  // Sides are raised to at least 1, so a picture recorded with a zero width or height is still
  // fitted as one with real proportions.
  auto [w, h] = box.Dimensions(std::max(1, im.X), std::max(1, im.Y));
  if (o.Width && !o.Height) return w;
  if (o.Height && !o.Width) return h;
  // Reached when the options constrain both sides or neither; a square picture counts by its
  // height.
  return im.X > im.Y ? w : h;
}

// Returns the smallest view whose fitted side reaches the wanted size, testing from Large
// downwards. With fitted sides of 1200, 600 and 300 and a wanted size of 500, Large and Medium
// suffice but Small does not, so Medium is returned. An exact match is enough; Top is used only
// when even Large falls short.
stor::item::ImgLink BySize(const ShowOpts& o, const stor::img::Img& im) {
  const int want = o.Size.px();
  if (Fit(o, im, ::img::Size::Large) < want) return im.Top();
  if (Fit(o, im, ::img::Size::Medium) < want) return im.Large();
  if (Fit(o, im, ::img::Size::Small) < want) return im.Medium();
  return im.Small();
}

// The leading space lets calls be chained directly after a tag name. Only the value is escaped, so
// the name must be a fixed, valid attribute name.
std::string Attr(std::string_view name, std::string_view value) {
  return fmt::format(" {}=\"{}\"", name, util::EscapeString(value));
}

// The alternative text the options give a picture: the override, else the
// picture's own.
std::string AltText(const ShowOpts& o) {
  if (!o.Alt.empty()) return o.Alt;
  return o.Img != nullptr ? o.Img->Alt : std::string();
}

std::string YouTube(const stor::post::Post& p) {
  std::string h = "<iframe";
  switch (p.EmbedRatio) {
    case opt::embed::Aspect::Horizontal: h += " width=\"640\" height=\"360\""; break;
    case opt::embed::Aspect::Vertical: h += " width=\"360\" height=\"640\""; break;
    case opt::embed::Aspect::Square: h += " width=\"360\" height=\"360\""; break;
    // Any other ratio leaves the size attributes out.
    default: break;
  }
  h += Attr("src", p.EmbedSrc());
  h += " title=\"YouTube video player\" frameborder=\"0\""
       " allow=\"accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; "
       "picture-in-picture; web-share\""
       " referrerpolicy=\"strict-origin-when-cross-origin\" allowfullscreen=\"\"></iframe>";
  return h;
}

std::string FigCaption(const stor::post::Post& p) {
  std::string h = "<figcaption>\n";
  std::string_view name = util::TrimSpace(p.Name);
  if (!name.empty()) {
    h += "<em class=\"media-name\"><a href=\"" + util::EscapeString(p.Canonical()->String()) + "\">" +
         util::EscapeString(name) + "</a></em>\n";
  }
  // The caption goes into the page as markup, not escaped text, so the converted result has to
  // pass the sanitiser first. A failed conversion is logged and costs only the caption; the name
  // above it stays.
  auto caption = mark::simple::Simple(p.Caption);
  if (!caption) {
    util::log::Error("simple markdown conversion failed", {{"err", caption.error()}});
  } else if (std::string safe = sanitize::Sanitize(*caption); !safe.empty()) {
    h += " : " + safe;
  }
  h += "</figcaption>\n";
  return h;
}

void AppendCaption(std::string& h, const ShowOpts& o, const stor::post::Post& p) {
  if (!o.NoCaption) h += FigCaption(p);
}

// The variant the options show: the requested one, else the picture's
// thumbnail variant for a thumbnail and the normal one otherwise.
ImgVar ShownVariant(const ShowOpts& o) {
  if (o.Variant != ImgVar::None) return o.Variant;
  return o.Display == Display::Thumb && o.Img != nullptr ? o.Img->ThumbVar : ImgVar::Normal;
}

// The picture of a figure as a link to its largest published view, which
// the theme's viewer opens and which a browser without scripts simply
// follows. A picture without alternative text still names its link.
std::string Zoomed(const stor::img::Img& im, const std::string& img, bool has_alt) {
  const stor::item::ImgLink top = im.Top();
  std::string h = "<a class=\"zoom\"" + Attr("href", top->String()) +
                  fmt::format(" data-width=\"{}\" data-height=\"{}\"", top->Meta().X, top->Meta().Y);
  if (!has_alt) h += " aria-label=\"Show the picture large\"";
  return h + ">\n" + img + "</a>\n";
}

}  // namespace

std::string SrcSet(const stor::img::Img& im, ImgVar v) {
  if (!im.HasImg()) return {};
  std::vector<stor::item::ImgLink> views;
  if (v == ImgVar::Censor) {
    views = {im.Censor()};
  } else if (v == ImgVar::Teaser) {
    views = {im.Teaser()};
  } else {
    // Medium, Large and Top fall back to the largest smaller view: each
    // file is named once.
    for (auto l : {im.Small(), im.Medium(), im.Large(), im.Top()}) {
      // Comparing with the last entry is enough because fallbacks repeat the view just before
      // them: a picture whose largest view is Medium yields Small, Medium, Medium, Medium and ends
      // with two candidates.
      if (views.empty() || views.back()->Path() != l->Path()) views.push_back(std::move(l));
    }
  }
  std::string out;
  for (const auto& l : views) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{} {}w", l->String(), l->Meta().X);
  }
  return out;
}

stor::item::ImgLink ImgSrc(const ShowOpts& o) {
  if (o.Img == nullptr || !o.Img->HasImg()) return nullptr;
  const ImgVar v = ShownVariant(o);
  if (v == ImgVar::Censor) return o.Img->Censor();
  if (v == ImgVar::Teaser) return o.Img->Teaser();
  return BySize(o, *o.Img);
}

SafeHTML Img(const ShowOpts& opts) {
  if (opts.Img == nullptr || !opts.Img->HasImg()) return {};
  ShowOpts o = opts.Clone();
  // Must come before the source is chosen: the source, the srcset and the alternative text below
  // all follow this variant.
  if (!o.NoCensor && Censored(o.Post)) o.Variant = ImgVar::Censor;
  stor::item::ImgLink src = ImgSrc(o);
  if (!src) return {};
  const lnk::ImgMeta* dims = &src->Meta();
  // Declared outside the block because dims may point into its metadata until the dimensions are
  // computed.
  stor::item::ImgLink normal;
  // The announced size comes from the normal view, so a censored or teaser file of other
  // dimensions takes up the same space in the layout.
  if (o.Variant != ImgVar::Normal) {
    ShowOpts n = o.Clone();
    n.Variant = ImgVar::Normal;
    normal = ImgSrc(n);
    if (normal) dims = &normal->Meta();
  }
  auto [w, h] = o.Dimensions(dims->X, dims->Y);
  std::string alt;
  if (o.Variant == ImgVar::Censor) {
    alt = "Blurred image to censor the details.";
  } else if (o.Variant == ImgVar::Teaser) {
    alt = "Slightly blurred image to hide some of the details.";
  } else {
    alt = AltText(o);
  }
  std::string out = "<img";
  if (o.Priority) {
    out += " fetchpriority=\"high\"";
  } else if (!o.Eager) {
    out += " loading=\"lazy\"";
  }
  out += Attr("src", src->String());
  // Uses the same variant rule as the source; otherwise the browser could pick a normal view from
  // the srcset of a censored picture.
  out += Attr("srcset", SrcSet(*o.Img, ShownVariant(o)));
  // With an announced width of 640 the default is "(max-width: 640px) 100vw, 640px".
  out += Attr("sizes", o.Sizes.empty() ? fmt::format("(max-width: {0}px) 100vw, {0}px", w) : o.Sizes);
  out += fmt::format(" width=\"{}\" height=\"{}\"", w, h);
  // Without a text the picture is announced as decoration, never by its
  // file name.
  out += Attr("alt", alt);
  out += ">\n";
  return {std::move(out)};
}

SafeHTML Show(const ShowOpts& opts) {
  if (opts.Post == nullptr) return {};
  if (opts.Display == Display::Thumb) return Img(opts);
  ShowOpts o = opts.Clone();
  // The figure's own content is the normal variant; the placeholder below still comes out censored
  // because Img overrides the variant for a censored post.
  o.Variant = ImgVar::Normal;
  const stor::post::Post& p = *o.Post;
  const bool censored = !o.NoCensor && p.IsCensored();

  std::string h;
  if (censored) {
    h += std::string("<figure class=\"censor ") + censor::Class(p) + "\">\n";
    if (p.Img.HasImg()) h += Img(o).html;
    h += censor::Notice(p).html;
    h += "</figure>\n";
  }
  // For a censored post this second figure holds the real content and carries the attributes that
  // hide it until it is revealed.
  h += "<figure" + (censored ? censor::Attrs(p).attrs : std::string()) + ">\n";

  // An embed ends the figure here, so a picture or audio and video files of the same post are not
  // shown.
  if (p.HasEmbed()) {
    if (p.EmbedTyp == stor::post::EmbedType::YouTube) h += YouTube(p);
    AppendCaption(h, o, p);
    h += "</figure>\n";
    return {std::move(h)};
  }
  // A video's picture is not drawn separately; it becomes the poster further down.
  if (!p.AV.HasVid() && p.Img.HasImg()) {
    ShowOpts pic = o.Clone();
    // Without this, Img would swap in the censored view inside the figure that is meant to hold
    // the real picture.
    pic.NoCensor = true;
    // Set on the clone only, so the player's aria-description below still uses the post's own
    // text.
    if (p.AV.HasAud()) pic.Alt = "Thumbnail image for the audio.";
    std::string img = Img(pic).html;
    h += o.Zoom && !p.AV.HasAud() ? Zoomed(p.Img, img, !AltText(pic).empty()) : img;
  }
  if (!p.AV.HasAV()) {
    AppendCaption(h, o, p);
    h += "</figure>\n";
    return {std::move(h)};
  }

  const bool video = p.AV.HasVid();
  if (video) {
    auto [w, vh] = o.Dimensions(p.AV.X, p.AV.Y);
    h += fmt::format("<video width=\"{}\" height=\"{}\"", w, vh);
  } else {
    h += "<audio";
  }
  h += " controls preload=\"metadata\"";
  if (video && p.Img.HasImg()) {
    if (auto poster = ImgSrc(o)) h += Attr("poster", poster->String());
  }
  if (std::string alt = AltText(o); !alt.empty()) h += Attr("aria-description", alt);
  h += ">\n";
  h += "<source" + Attr("src", p.AV.FileLink()->String()) + Attr("type", p.AV.Mime) + ">\n";
  for (const auto& t : p.AV.Tracks) {
    h += "<track" + Attr("kind", t.Kind) + Attr("srclang", t.Lang) + Attr("label", t.Label) +
         Attr("src", t.FileLink()->String()) + (t.Default ? " default" : "") + ">\n";
  }
  h += video ? "</video>\n" : "</audio>\n";
  AppendCaption(h, o, p);
  h += "</figure>\n";
  return {std::move(h)};
}

SafeHTML Meta(std::string_view siteURL, const ShowOpts& opts) {
  ShowOpts o = opts.Clone();
  stor::post::Post holder;
  if (o.Post == nullptr) {
    if (o.Img == nullptr) return {};
    // A bare picture is wrapped in a local post so that the rest can read everything from one. The
    // options then point into that local, which lives until the function returns.
    holder.Img = *o.Img;
    o.Post = &holder;
    o.Img = &holder.Img;
  }
  const stor::post::Post& p = *o.Post;
  // NoCensor is not consulted here: the metadata of a censored post names the censored view
  // whatever the options say.
  if (p.IsCensored()) {
    o.Variant = ImgVar::Censor;
  } else if (o.Variant == ImgVar::None && o.Img != nullptr) {
    o.Variant = o.Img->ThumbVar;
  }

  std::string h;
  auto meta = [&](std::string_view property, std::string_view content) {
    h += "<meta" + Attr("property", property) + Attr("content", content) + ">\n";
  };
  auto player = [&](std::string_view kind) {
    std::string url = std::string(siteURL) + p.AV.FileLink()->String();
    meta(fmt::format("og:{}", kind), url);
    if (url.starts_with("https://")) meta(fmt::format("og:{}:secure_url", kind), url);
    meta(fmt::format("og:{}:type", kind), p.AV.Mime);
  };
  // Audio and video addresses are left out whenever the censored variant was settled on, including
  // when it was requested or is the picture's thumbnail variant.
  if (o.Variant != ImgVar::Censor && p.AV.HasAud()) player("audio");
  if (o.Variant != ImgVar::Censor && p.AV.HasVid()) {
    player("video");
    meta("og:video:width", std::to_string(p.AV.X));
    meta("og:video:height", std::to_string(p.AV.Y));
  }
  if (auto src = ImgSrc(o)) {
    meta("og:image", std::string(siteURL) + src->String());
    meta("og:image:width", std::to_string(src->Meta().X));
    meta("og:image:height", std::to_string(src->Meta().Y));
    // The alternative text would describe what the censored view hides, so a censored post gets
    // none.
    if (std::string alt = AltText(o); !p.IsCensored() && !alt.empty()) meta("og:image:alt", alt);
  }
  // A post with both media and a picture gets the player card.
  if (p.AV.HasAV() || p.HasEmbed()) {
    meta("twitter:card", "player");
  } else if (p.Img.HasImg()) {
    meta("twitter:card", "summary_large_image");
  }
  return {std::move(h)};
}

stor::item::ImgLink ImgSrc(std::span<const Arg> args) { return ImgSrc(opt::mediaopt::Opts(args)); }
SafeHTML Img(std::span<const Arg> args) { return Img(opt::mediaopt::Opts(args)); }
SafeHTML Show(std::span<const Arg> args) { return Show(opt::mediaopt::Opts(args)); }
SafeHTML Meta(std::string_view siteURL, std::span<const Arg> args) {
  return Meta(siteURL, opt::mediaopt::Opts(args));
}

}  // namespace funcs::media
