// The image writer: one published variant of a stored picture, made from
// its master: blurred or cropped, watermarked, resized and encoded.
#pragma once

#include <map>
#include <mutex>
#include <optional>

#include "img/image.h"
#include "link/link.h"
#include "opt/imgvar/imgvar.h"
#include "render/env.h"
#include "render/watermarks.h"
#include "stor/db.h"
#include "stor/id.h"
#include "stor/img/img.h"
#include "util/error.h"

namespace render {

// The variant's treatment of the whole stored picture, before any watermark
// and the resize: censor blurs at strength 10, teaser at 100, icon takes the
// centred square; normal and none leave it as it is.
::img::Image Treat(const ::img::Image& image, opt::imgvar::ImgVar var);

// The pixels of one picture's variants without a watermark, made from its
// decoded pixels. A picture fitted into a box is kept for the variants that
// follow, and each named box below Large is resampled from the picture
// fitted into the next larger one (Medium from Large, Small from Medium)
// rather than from the whole picture: resampling a camera-sized picture
// costs about the same whatever the box (the kernel widens as the box
// shrinks), as much as encoding a variant, so the chain makes the smaller
// boxes nearly free. What it gives differs from fitting the whole picture
// straight into the box only by rounding, and depends on the picture, the
// variant and the box alone, never on what was asked for before. Not
// thread-safe.
class Fitter {
 public:
  explicit Fitter(::img::Image whole) : whole_(std::move(whole)) {}

  // The picture fitted into size (Size::Dimensions of the whole picture's
  // sides), Lanczos3.
  ::img::Image Fit(::img::Size size);
  // The variant var fitted into size: a blurred variant is blurred from the
  // picture fitted into its size (img::BlurInto), an icon is the centred
  // square fitted, the others the picture fitted.
  ::img::Image Unmarked(opt::imgvar::ImgVar var, ::img::Size size);

 private:
  ::img::Image whole_;
  std::map<int, ::img::Image> fitted_;  // by the box's side, in memory
};

// The stored picture that the variants of one image item are made from:
// its record with its bytes, fetched on first use, and its pixels, decoded
// on first use; then shared by every variant written with it, so that a
// picture whose variants are all out of date is read and decoded once, and
// one whose variants are all up to date not at all. A failure is kept and
// given to every later caller. Safe to share between threads: the variants
// of one picture are written on several workers at once.
class Master {
 public:
  explicit Master(stor::ID id) : id_(std::move(id)) {}
  Master(const Master&) = delete;
  Master& operator=(const Master&) = delete;

  const stor::ID& ID() const { return id_; }

  // The record, with its bytes loaded. Failures: "renderer failed to fetch
  // image: <cause>", "could not load image to render: <cause>".
  util::Result<const stor::img::Img*> Record(stor::DB& db);
  // The decoded pixels; fetches the record first. Failures: those of
  // Record, "error decoding image to render: <cause>".
  util::Result<::img::Image> Pixels(stor::DB& db);
  // The variant var fitted into size, without a watermark (Fitter); fetches
  // the record and decodes first. Failures: those of Pixels.
  util::Result<::img::Image> Unmarked(stor::DB& db, opt::imgvar::ImgVar var, ::img::Size size);
  // The rights metadata of the picture under env's settings, as an XMP
  // packet. Failures: those of Record and PictureRights.
  util::Result<std::string> XMP(const Env& env);

 private:
  // Fetches the record unless done; with mu_ held.
  util::Status Fetch(stor::DB& db);
  // Decodes unless done; with mu_ held.
  util::Result<::img::Image> Decoded(stor::DB& db);

  const stor::ID id_;
  std::mutex mu_;
  std::optional<util::Result<stor::img::Img>> rec_;  // set once fetched or failed
  std::optional<util::Result<::img::Image>> pixels_;  // set once decoded or failed
  std::optional<Fitter> fitter_;                       // made with the first unmarked variant
  std::optional<util::Result<std::string>> xmp_;      // set once made or failed
};

// Writes the variant that l describes, unless its file is up to date
// (UpToDate), from master, which must be the picture that l names. Safe to
// run on several threads at once for different links. Failures: those of
// Master, "renderer could not fetch watermark: <cause>", "error applying
// watermark on image: <cause>", "error encoding image to render: <cause>",
// and those of OutputFile.
util::Status WriteImg(const Env& env, const lnk::Img& l, Watermarks& marks, Master& master);
// The same from a master of its own.
util::Status WriteImg(const Env& env, const lnk::Img& l, Watermarks& marks);

}  // namespace render
