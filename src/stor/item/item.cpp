/*
 * Gives each kind of item its links, title, media type and log attributes, along with the database
 * operations they share. The shared methods of Item work through Table, OwnerLink, Title and
 * MimeType, which depend on the kind. Links gathers the addresses of an item; owner-chosen links
 * enter it only after CheckLink accepts them, while the others are built from IDs or fixed names.
 * For images, the size methods and Links use the same pixel limits and must stay in step.
 */
#include "stor/item/item.h"

#include <fmt/format.h>

#include "link/valid.h"
#include "mime/mime.h"
#include "stor/errors.h"

namespace stor::item {

namespace {

using opt::imgvar::ImgVar;

// The link copies the item's table, ID and modification time at this moment; later changes to the
// item do not reach it.
template <class L>
lnk::LinkPtr Make(const Item& it, std::string path) {
  return std::make_shared<const L>(std::move(path), it.Table(), it.ID, it.Mod);
}

// The callers pass the master's dimensions as w and h, not those of the resulting view.
ImgLink MakeImg(const Img& im, const std::string& suffix, ImgVar var, img::Size size, img::Quality q,
                const char* fmt, int w, int h) {
  return std::make_shared<const lnk::Img>("/-/" + im.ID.String() + suffix, im.Table(), im.ID, im.Mod,
                                          lnk::NewImgMeta(var, size, q, fmt, w, h));
}

// Icons are square, so side serves as the size limit and as both dimensions. The path is given
// whole because icons lie at fixed names in the site's root.
ImgLink MakeIcon(const Img& im, std::string path, int side, const char* fmt) {
  return std::make_shared<const lnk::Img>(std::move(path), im.Table(), im.ID, im.Mod,
                                          lnk::NewImgMeta(ImgVar::Icon, img::Size(side), img::Quality::Med, fmt, side, side));
}

}  // namespace

// --- shared operations -------------------------------------------------------

util::Result<bool> Item::IsNew(Queryable& q) const {
  // A table name cannot be bound as a parameter, so it is formatted into the SQL, while the ID is
  // bound.
  std::int64_t n = 0;
  auto st = q.QueryRow(fmt::format("SELECT count(rowid) FROM {} WHERE id = ?", Table()), {ID}).Scan(n);
  if (!st) {
    return util::Fail(util::Wrap(st.error(), fmt::format("failed to check if {} is a new {}", ID.String(), Table())));
  }
  return n == 0;
}

// Deleting an ID that has no row succeeds, since the number of affected rows is not looked at.
util::Status Item::Delete(Queryable& q) const {
  auto res = q.Exec(fmt::format("DELETE FROM {} WHERE id = ?", Table()), {ID});
  if (!res) return util::Fail(util::Wrap(res.error(), fmt::format("{} {}", Table(), ID.String())));
  return {};
}

// An item without an owner's link passes. Success therefore does not prove that a link exists,
// which is why Paged also tests Link for being empty.
util::Status Item::CheckLink() const {
  const lnk::LinkPtr l = OwnerLink();
  if (l == nullptr) return {};
  return lnk::Valid(l->Path(), l->kind());
}

util::log::Attrs Item::LogAttrs(size_t reserve) const {
  util::log::Attrs attrs;
  // Five attributes are added here; reserve is the room a caller wants for its own. Overrides add
  // their count and pass the sum down, so the list need not grow again.
  attrs.reserve(5 + 3 + reserve);
  attrs.emplace_back("id", ID.String());
  attrs.emplace_back("mod", Mod);
  attrs.emplace_back("table", Table());
  attrs.emplace_back("name", Title());
  attrs.emplace_back("mime", MimeType());
  return attrs;
}

util::log::Attr Item::LogGrp() const { return util::log::Group(Table() + "-item", LogAttrs()); }

// --- posts and feeds ---------------------------------------------------------

lnk::LinkPtr Paged::PermaLink() const { return Make<lnk::Page>(*this, IDPath()); }

// The link is returned unchecked, so CheckLink can examine it; anything that prints it should go
// through Canonical or Links.
lnk::LinkPtr Paged::OwnerLink() const {
  if (Link.empty()) return nullptr;
  return Make<lnk::Page>(*this, Link);
}

lnk::LinkPtr Paged::Canonical() const {
  // A link stored before the rules existed is never printed: it may carry
  // a script (javascript:...) or name the theme's own files.
  if (Link.empty() || !CheckLink()) return PermaLink();
  return OwnerLink();
}

// The permanent link is listed even when the owner's link is missing or breaks the rules, so the
// item stays reachable by ID.
lnk::Links Paged::Links() const {
  lnk::Links out;
  out.Add(PermaLink());
  if (!Link.empty() && CheckLink()) out.Add(OwnerLink());
  return out;
}

util::log::Attrs Paged::LogAttrs(size_t reserve) const {
  auto attrs = Item::LogAttrs(reserve + 1);
  attrs.emplace_back("link", Link);
  return attrs;
}

// Built from the ID path, so the address stays the same when the owner changes the feed's link.
lnk::LinkPtr Feed::RSS() const { return Make<lnk::RSS>(*this, IDPath() + ".rss"); }

lnk::Links Feed::Links() const {
  lnk::Links out = Paged::Links();
  out.Add(RSS());
  return out;
}

// --- tags ----------------------------------------------------------------------

lnk::LinkPtr Tag::PermaLink() const { return Make<lnk::Page>(*this, IDPath()); }

lnk::Links Tag::Links() const {
  lnk::Links out;
  out.Add(PermaLink());
  return out;
}

// --- files -----------------------------------------------------------------------

lnk::LinkPtr File::FileLink() const { return Make<lnk::File>(*this, Link); }

// A file has no address built from its ID, so with a link that breaks the rules the list is empty.
lnk::Links File::Links() const {
  lnk::Links out;
  if (CheckLink()) out.Add(FileLink());
  return out;
}

// The type follows from the link's extension alone; the content is not examined, and a link
// without an extension gives empty text.
std::string File::MimeType() const {
  std::string_view ext = mime::PathExt(Link);
  if (ext.empty()) return "";
  return mime::TypeByExt(ext);
}

// The last path element, with trailing slashes ignored: "/docs/a.txt" gives "a.txt" and "/docs/"
// gives "docs". An empty link gives "." and one made only of slashes "/".
std::string File::Title() const {
  if (Link.empty()) return ".";
  size_t end = Link.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  std::string trimmed = Link.substr(0, end + 1);
  // Without a slash find_last_of returns npos, and adding 1 wraps to 0, so the whole text is kept.
  return trimmed.substr(trimmed.find_last_of('/') + 1);
}

util::log::Attrs File::LogAttrs(size_t reserve) const {
  auto attrs = Item::LogAttrs(reserve + 1);
  attrs.emplace_back("link", Link);
  return attrs;
}

// --- images ------------------------------------------------------------------------

ImgLink Img::Censor() const {
  return MakeImg(*this, "-censor.webp", ImgVar::Censor, img::Size::Medium, img::Quality::Low, "webp", X, Y);
}
ImgLink Img::Teaser() const {
  return MakeImg(*this, "-teaser.webp", ImgVar::Teaser, img::Size::Medium, img::Quality::Low, "webp", X, Y);
}
ImgLink Img::Small() const {
  return MakeImg(*this, "-sml.webp", ImgVar::Normal, img::Size::Small, img::Quality::Low, "webp", X, Y);
}
ImgLink Img::Medium() const {
  // A picture that fits the smaller size gets that link instead, so no view is listed that would
  // add no detail. From Large, 300x200 falls through Medium to Small, while 500x400 stops at
  // Medium.
  if (X <= 320 && Y <= 320) return Small();
  return MakeImg(*this, "-med.webp", ImgVar::Normal, img::Size::Medium, img::Quality::Med, "webp", X, Y);
}
ImgLink Img::Large() const {
  if (X <= 640 && Y <= 640) return Medium();
  return MakeImg(*this, "-lrg.webp", ImgVar::Normal, img::Size::Large, img::Quality::High, "webp", X, Y);
}
ImgLink Img::Top() const {
  // Only square pictures above 1280 pixels have this view; 2000x1500 gets Large.
  if (X <= 1280 && Y <= 1280) return Large();
  if (X != Y) return Large();
  return MakeImg(*this, "-top.jpg", ImgVar::Normal, img::Size::Top, img::Quality::High, "jpeg", X, Y);
}
// The icon links are null unless the picture is the logo, so callers must test them; Links does so
// through Logo.
ImgLink Img::Favicon() const { return Logo ? MakeIcon(*this, "/favicon.ico", 48, "ico") : nullptr; }
ImgLink Img::AppleTouchIcon() const { return Logo ? MakeIcon(*this, "/apple-touch-icon.png", 180, "png") : nullptr; }
ImgLink Img::Icon192() const { return Logo ? MakeIcon(*this, "/icon-192.png", 192, "png") : nullptr; }

lnk::Links Img::Links() const {
  lnk::Links out;
  out.Add(Censor()).Add(Teaser()).Add(Small());
  // The tests are the reverse of the fallbacks in Medium, Large and Top. Without them a small
  // picture would add the same address more than once. An 800x600 picture that is not the logo has
  // five links: censor, teaser, small, medium and large.
  if (X > 320 || Y > 320) out.Add(Medium());
  if (X > 640 || Y > 640) out.Add(Large());
  if (X == Y && X > 1280) out.Add(Top());
  if (Logo) out.Add(Favicon()).Add(AppleTouchIcon()).Add(Icon192());
  return out;
}

std::string Img::Title() const { return ID.String() + mime::Ext(Mime); }

util::log::Attrs Img::LogAttrs(size_t reserve) const {
  auto attrs = Item::LogAttrs(reserve + 2);
  attrs.emplace_back("x", X);
  attrs.emplace_back("y", Y);
  return attrs;
}

// --- audio and video -------------------------------------------------------------

lnk::LinkPtr AV::FileLink() const { return Make<lnk::File>(*this, IDPath() + mime::Ext(Mime)); }

lnk::Links AV::Links() const {
  lnk::Links out;
  out.Add(FileLink());
  return out;
}

std::string AV::Title() const { return ID.String() + mime::Ext(Mime); }

util::log::Attrs AV::LogAttrs(size_t reserve) const {
  auto attrs = Item::LogAttrs(reserve + 2);
  // Dimensions are logged only for video types.
  if (Mime.rfind("video", 0) == 0) {
    attrs.emplace_back("x", X);
    attrs.emplace_back("y", Y);
  }
  return attrs;
}

// --- text tracks -------------------------------------------------------------------

std::string Track::Title() const { return fmt::format("{}-{}-{}.vtt", AVID.String(), Lang, Kind); }

// The path is made from AVID, Lang and Kind through Title, not from the track's own ID, so
// changing one of them moves the file.
lnk::LinkPtr Track::FileLink() const { return Make<lnk::File>(*this, "/-/" + Title()); }

lnk::Links Track::Links() const {
  lnk::Links out;
  out.Add(FileLink());
  return out;
}

util::log::Attrs Track::LogAttrs(size_t reserve) const {
  auto attrs = Item::LogAttrs(reserve + 3);
  attrs.emplace_back("av_id", AVID.String());
  attrs.emplace_back("lang", Lang);
  attrs.emplace_back("kind", Kind);
  return attrs;
}

}  // namespace stor::item
