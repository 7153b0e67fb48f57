/*
 * Renders a picture link to its output file: fetches the record, decodes it, crops or blurs for
 * the variant, scales, lays on a watermark if the record names one, encodes with the rights
 * metadata and commits. Master keeps one picture's record, pixels and metadata behind a mutex, so
 * writing several links with the same Master reads and decodes once. Its Fitter also keeps scaled
 * copies, which watermarked pictures do not use.
 */
#include "render/image.h"

#include <vips/vips8>

#include "img/codec.h"
#include "img/transform.h"
#include "render/filepath.h"
#include "render/output.h"
#include "render/rights.h"
#include "render/uptodate.h"

namespace render {

using opt::imgvar::ImgVar;

namespace {

// How much a blurred variant keeps: detail as of a picture whose longer
// side is this many pixels; 0 for a variant that is not blurred.
int BlurDetail(ImgVar var) {
  if (var == ImgVar::Censor) return 10;
  if (var == ImgVar::Teaser) return 100;
  return 0;
}

}  // namespace

::img::Image Treat(const ::img::Image& image, ImgVar var) {
  if (int k = BlurDetail(var)) return ::img::Blur(image, k);
  if (var == ImgVar::Icon) return ::img::SquareCrop(image);
  return image;
}

namespace {

// The box whose fitted picture the box size is resampled from; None: the
// whole picture.
::img::Size Source(::img::Size size) {
  if (size == ::img::Size::Small) return ::img::Size::Medium;
  if (size == ::img::Size::Medium) return ::img::Size::Large;
  return ::img::Size::None;
}

}  // namespace

::img::Image Fitter::Fit(::img::Size size) {
  // Measured from the whole picture rather than from the source below, so rounding does not add up
  // along the chain.
  const auto [w, h] = size.Dimensions(whole_.Width(), whole_.Height());
  if (w == whole_.Width() && h == whole_.Height()) return whole_;
  if (auto it = fitted_.find(size.px()); it != fitted_.end()) return it->second;
  // At most two steps down the chain: Small asks for Medium, which asks for Large.
  const ::img::Size from = Source(size);
  // A first Small of a large picture caches Large, Medium and then Small; a later Medium is a
  // lookup.
  const ::img::Image source = from == ::img::Size::None ? whole_ : Fit(from);
  ::img::Image fitted(::img::ResizeTo(source, w, h).V().copy_memory());
  // copy_memory has computed the pixels by now: libvips works lazily, and a cached pipeline could
  // run again on each use.
  fitted_.emplace(size.px(), fitted);
  return fitted;
}

::img::Image Fitter::Unmarked(ImgVar var, ::img::Size size) {
  if (int k = BlurDetail(var)) return ::img::BlurInto(Fit(size), k, size);
  // Cropped from the whole picture: a wide one fitted first would leave the square only its
  // reduced short side.
  if (var == ImgVar::Icon) return ::img::Resize(::img::SquareCrop(whole_), size);
  return Fit(size);
}

// Callers hold mu_. The outcome is kept, failure included, so a record that could not be read is
// not queried again.
util::Status Master::Fetch(stor::DB& db) {
  if (!rec_) {
    rec_ = [&]() -> util::Result<stor::img::Img> {
      stor::img::Img rec = TRY(util::Wrap(stor::img::FetchByID(db, id_), "renderer failed to fetch image"));
      TRY(util::Wrap(rec.ImgData(db), "could not load image to render"));
      return rec;
    }();
  }
  if (!*rec_) return util::Fail(rec_->error());
  return {};
}

// The pointer leads into rec_, so it must not outlive this Master.
util::Result<const stor::img::Img*> Master::Record(stor::DB& db) {
  std::lock_guard lock(mu_);
  TRY(Fetch(db));
  return &**rec_;
}

// Takes no lock itself: Pixels and Unmarked call it with mu_ held.
util::Result<::img::Image> Master::Decoded(stor::DB& db) {
  TRY(Fetch(db));
  if (!pixels_) {
    // The bytes are loaded: ImgData gives them without reading again.
    std::string_view bytes = TRY((*rec_)->ImgData(db));
    pixels_ = util::Wrap(::img::Decode((*rec_)->Mime, bytes), "error decoding image to render");
  }
  return *pixels_;
}

util::Result<::img::Image> Master::Pixels(stor::DB& db) {
  std::lock_guard lock(mu_);
  return Decoded(db);
}

util::Result<::img::Image> Master::Unmarked(stor::DB& db, ImgVar var, ::img::Size size) {
  std::lock_guard lock(mu_);
  // If decoding fails, TRY returns before emplace: fitter_ stays empty and the next call meets the
  // same kept error.
  if (!fitter_) fitter_.emplace(TRY(Decoded(db)));
  return fitter_->Unmarked(var, size);
}

util::Result<std::string> Master::XMP(const Env& env) {
  std::lock_guard lock(mu_);
  TRY(Fetch(env.db));
  if (!xmp_) {
    xmp_ = [&]() -> util::Result<std::string> { return ::img::XMP(TRY(PictureRights(env, **rec_))); }();
  }
  return *xmp_;
}

util::Status WriteImg(const Env& env, const lnk::Img& l, Watermarks& marks, Master& master) {
  const std::string path = FilePath(env.dest, l);
  // Dropped before the check, so an earlier note is gone even if a later step fails; Written notes
  // the path again only after Commit.
  if (env.same_second != nullptr) env.same_second->Forget(path);
  if (UpToDate(path, l.Mod())) return {};

  const stor::img::Img* rec = TRY(master.Record(env.db));
  OutputFile out = TRY(OutputFile::Create(path));

  const ImgVar var = l.Meta().Variant;
  ::img::Image image;
  if (rec->WaterID.IsSet()) {
    // The mark is laid on the treated picture at its full size.
    image = Treat(TRY(master.Pixels(env.db)), var);
    auto mark = TRY(util::Wrap(marks.Get(rec->WaterID.ID), "renderer could not fetch watermark"));
    image = TRY(util::Wrap(mark->Apply(image, rec->WaterConf, var), "error applying watermark on image"));
    // Scaled last, so the mark shrinks with the picture; Treat ran before Apply, so its blur does
    // not touch the mark.
    image = ::img::Resize(image, l.Meta().Size);
  } else {
    image = TRY(master.Unmarked(env.db, var, l.Meta().Size));
  }
  const std::string xmp = TRY(master.XMP(env));
  std::string encoded =
      TRY(util::Wrap(::img::Encode(l.Meta().Mime(), image, l.Meta().Qual, xmp), "error encoding image to render"));
  TRY(out.Write(encoded));
  TRY(out.Commit());
  if (env.same_second != nullptr) env.same_second->Written(path, l.Mod());
  return {};
}

util::Status WriteImg(const Env& env, const lnk::Img& l, Watermarks& marks) {
  Master master(l.ID());
  return WriteImg(env, l, marks, master);
}

}  // namespace render
