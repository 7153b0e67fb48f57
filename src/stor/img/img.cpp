/*
 * Turns an uploaded picture into a WebP of limited size and keeps it in the `img` table. ImgInput
 * works in memory: it finds the upright size, decodes, orients, fits and encodes, and leaves the
 * result in data_ and the fields. Save then writes the row, and the bytes if data_ is set. Fetches
 * bring the row without its bytes, which ImgData loads on demand. An unset ID means no picture:
 * validation reports nothing and saving writes nothing.
 */
#include "stor/img/img.h"

#include <fmt/format.h>

#include <chrono>

#include "img/codec.h"
#include "img/transform.h"
#include "stor/data.h"
#include "stor/errors.h"
#include "util/log/log.h"

namespace stor::img {

namespace log = util::log;
using Clock = std::chrono::steady_clock;

namespace {

// json() turns the stored binary form back into text, the counterpart of jsonb() in Save. A row
// without bytes reads as size 0.
constexpr std::string_view kSelect =
    "SELECT id, ts, mod, coalesce(octet_length(data), 0) AS size, coalesce(mime, '') AS mime, "
    "coalesce(alt, '') AS alt, x, y, logo, thumb_var, water_id, water_incl, json(water_conf) FROM img";

std::string Dur(Clock::time_point since) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since).count();
  return fmt::format("{:.3f}ms", static_cast<double>(us) / 1000.0);
}

// The where text goes straight into the SQL, so it must be a fixed string; values belong in args.
util::Result<Img> FetchOne(Queryable& q, std::string_view where, std::initializer_list<Arg> args) {
  Row row = q.QueryRow(fmt::format("{} WHERE {}", kSelect, where), args);
  Img im;
  auto st = ScanImg(row, im);
  if (!st) {
    if (util::Is(st.error(), ErrNoRows)) return util::Fail(util::Wrap(ErrNotFound, "img"));
    return util::Fail(util::Wrap(st.error(), "failed scanning img row"));
  }
  return im;
}

}  // namespace

// Scan is positional: a query read through here must select the thirteen columns of kSelect in
// that order.
util::Status ScanImg(Scanner& s, Img& im) {
  return s.Scan(im.ID, im.Create, im.Mod, im.Size, im.Mime, im.Alt, im.X, im.Y, im.Logo, im.ThumbVar, im.WaterID,
                im.WaterIncl, im.WaterConf);
}

util::Result<Img> FetchByID(Queryable& q, const stor::ID& id) { return FetchOne(q, "id = ?", {id}); }

util::Result<Img> FetchLogo(Queryable& q) { return FetchOne(q, "logo = 1 LIMIT 1", {}); }

util::Result<std::string_view> Img::ImgData(Queryable& q) {
  if (!data_) {
    auto bytes = LoadData(q, "img", ID);
    if (!bytes) {
      if (util::Is(bytes.error(), ErrNoRows)) return util::Fail(util::Wrap(ErrNotFound, "img img " + ID.String()));
      return util::Fail(util::Wrap(bytes.error(), "failed to load img img data"));
    }
    data_ = std::move(*bytes);
  }
  return std::string_view(*data_);
}

util::Status Img::ImgInput(util::Context&, std::string_view mime, util::Reader& r) {
  TRY(util::Wrap(r.Seek(0, util::Reader::Whence::Set), "img"));
  std::string bytes = TRY(util::Wrap(util::ReadAll(r), "img"));
  if (bytes.empty()) return util::Fail(util::Wrap(ErrMissingInput, "img"));
  // A failed rewind is only logged, since the upload is already in bytes and the reader is not
  // used again here.
  if (auto st = r.Seek(0, util::Reader::Whence::Set); !st) {
    log::Error("failed to seek to start after reading image meta", {{"err", st.error()}});
  }

  const auto start = Clock::now();
  auto stage = start;
  auto [meta, meta_st] = ::img::ReadMeta(mime, bytes);
  // What the decoder cannot read is the upload's fault, not ours.
  if (!meta_st) return util::Fail(util::Recode(util::Wrap(meta_st.error(), "while inputting image"), util::Code::BadContent));
  log::Debug("time to read meta", {{"dur", Dur(stage)}});

  // The picture is decoded at the smallest size that still covers its
  // fitted size (JPEG can skip most of the work), then fitted exactly.
  stage = Clock::now();
  auto header = ::img::ReadHeader(mime, bytes);
  if (!header) {
    return util::Fail(util::Recode(util::Wrap(header.error(), "could not load original image data"), util::Code::BadContent));
  }
  // EXIF orientations 5 to 8 include a quarter turn, so stored width and height trade places:
  // 4000x3000 with orientation 6 is 3000x4000 upright.
  const bool swaps = meta.Orientation >= 5 && meta.Orientation <= 8;
  const int ow = swaps ? header->Height : header->Width;
  const int oh = swaps ? header->Width : header->Height;
  const auto [tw, th] = ::img::Size::Large.Dimensions(ow, oh);
  // The decoder works on the unturned picture, so the target is swapped back: an upright target of
  // 1500x2000 is asked for as 2000x1500.
  auto decoded = ::img::DecodeAtLeast(mime, bytes, swaps ? th : tw, swaps ? tw : th);
  if (!decoded) {
    return util::Fail(util::Recode(util::Wrap(decoded.error(), "could not load original image data"), util::Code::BadContent));
  }
  log::Debug("time to decode", {{"dur", Dur(stage)}});

  // Turning comes before fitting because tw and th are upright sizes; the other way round, a
  // quarter-turned picture would be distorted.
  stage = Clock::now();
  ::img::Image upright = ::img::Orient(*decoded, meta.Orientation);
  log::Debug("time to orient", {{"dur", Dur(stage)}});

  stage = Clock::now();
  log::Debug("resizing image if dimensions exceed",
             {{"size", ::img::Size::Large.String()}, {"res", fmt::format("{}x{}", ow, oh)}});
  ::img::Image fitted = ::img::ResizeTo(upright, tw, th);
  // This is the first change to the record, so an upload rejected above with BadContent leaves the
  // previous picture's fields and bytes intact.
  X = tw;
  Y = th;
  Mime = "image/webp";
  log::Debug(tw == ow && th == oh ? "not resized" : "resized image", {{"res", fmt::format("{}x{}", tw, th)}});
  log::Debug("time to resize", {{"dur", Dur(stage)}});

  stage = Clock::now();
  auto encoded = ::img::Encode("image/webp", fitted, ::img::Quality::Top);
  // Not recoded to BadContent: the upload was readable, so the failure is not its fault.
  if (!encoded) return util::Fail(util::Wrap(encoded.error(), "error encoding top quality image"));
  Mod = stor::Time::Now();
  Size = static_cast<std::int64_t>(encoded->size());
  data_ = std::move(*encoded);
  log::Debug("time to encode", {{"dur", Dur(stage)}});
  log::Debug("total image processing time", {{"dur", Dur(start)}});

  // Set last, so a failed first upload still counts as no picture, while a replacement keeps its
  // ID and a feed's img_id stays right.
  if (!ID.IsSet()) ID = NewID();
  if (ThumbVar == opt::imgvar::ImgVar::None) ThumbVar = opt::imgvar::ImgVar::Normal;
  return {};
}

FieldVal& Img::Valid(FieldVal& fv) const {
  if (!ID.IsSet()) return fv;
  if (Mime.rfind("image/", 0) != 0) fv.Add("img.mime", fmt::format("`{}` mimetype does not start with `image/`", Mime));
  if (Size > 0 && X == 0) fv.Add("img.x", "resolution cannot be 0 when image is set");
  if (Size > 0 && Y == 0) fv.Add("img.y", "resolution cannot be 0 when image is set");
  if (ThumbVar == opt::imgvar::ImgVar::None) {
    fv.Add("img.thumb_var", "thumbnail variant cannot be unset");
  } else if (ThumbVar.value() > 3) {
    fv.Add("img.thumb_var", fmt::format("thumbnail variant unknown: {}", ThumbVar.value()));
  }
  if (WaterConf) WaterConf->Valid(fv);
  return fv;
}

FieldVal Img::Valid() const {
  FieldVal fv("img validation errors:");
  Valid(fv);
  return fv;
}

util::Status Img::Save(Tx& tx, AsLogo logo) {
  if (FieldVal fv = Valid(); fv.Fail()) return util::Fail(fv.AsError());
  if (!ID.IsSet()) return {};
  bool is_new = TRY(util::Wrap(IsNew(tx), "img"));
  if (is_new) {
    auto res = tx.Exec("INSERT INTO img (id) VALUES (?)", {ID});
    if (!res) return util::Fail(util::Wrap(res.error(), "img: failed to create new"));
  }
  // A row left as it was is not written: its update trigger would mark the
  // picture changed, and a save of the post's text would encode its
  // variants again.
  std::string sql =
      "UPDATE img SET mime = :mime, alt = :alt, x = :x, y = :y, thumb_var = :var, water_id = :water_id, "
      "water_incl = :water_incl, water_conf = jsonb(:water_conf)";
  if (logo == AsLogo::Yes) sql += ", logo = 1";
  // IS NOT treats NULL as a value: alt going from NULL to "Sea" matches, while <> would yield NULL
  // and skip the row. A column added to SET must be added here too, or a change to it alone is
  // lost. The parentheses keep the OR terms bound to this id.
  sql +=
      " WHERE id = :id AND (mime IS NOT :mime OR alt IS NOT :alt OR x IS NOT :x OR y IS NOT :y OR thumb_var IS NOT :var"
      " OR water_id IS NOT :water_id OR water_incl IS NOT :water_incl OR water_conf IS NOT jsonb(:water_conf)";
  // Lets a row be flagged when nothing else changed. Without AsLogo::Yes the flag is left as it
  // is.
  if (logo == AsLogo::Yes) sql += " OR logo = 0";
  sql += ")";
  // Empty text is compared and stored as NULL, so a row holding NULL does not look changed.
  auto text_or_null = [](const std::string& s) { return s.empty() ? Arg(nullptr) : Arg(s); };
  auto res = tx.Exec(sql, {{":mime", text_or_null(Mime)},
                           {":alt", text_or_null(Alt)},
                           {":x", X},
                           {":y", Y},
                           {":var", ThumbVar},
                           {":water_id", WaterID},
                           {":water_incl", WaterIncl},
                           {":water_conf", ::img::WtrConfValue(WaterConf)},
                           {":id", ID}});
  if (!res) return util::Fail(util::Wrap(res.error(), "failed to save image"));
  if (data_) {
    // The change test above does not cover the bytes; those not in memory stay as stored.
    auto up = tx.Exec("UPDATE img SET data = ? WHERE id = ?", {BlobRef{*data_}, ID});
    if (!up) return util::Fail(util::Wrap(up.error(), "error saving image data"));
  }
  return {};
}

util::log::Attr Img::LogGrp() const {
  auto attrs = LogAttrs(3);
  attrs.emplace_back("size", Size);
  attrs.emplace_back("alt", Alt);
  attrs.emplace_back("thumbvar", ThumbVar.String());
  return util::log::Group("img", std::move(attrs));
}

}  // namespace stor::img
