/*
 * Stores watermarks, each a row in water plus a picture in img, and lays them on images. Both
 * fetches share kSelect and ReadRow, which fill the Water and its picture's details together.
 * Apply settles the placement, gets the picture's bytes, decodes them and draws the mark. Save
 * writes the water row first and the picture last, in the caller's transaction.
 */
#include "stor/water/water.h"

#include <fmt/format.h>

#include "img/codec.h"
#include "img/watermark.h"
#include "stor/errors.h"

namespace stor::water {

namespace {

constexpr std::string_view kSelect =
    "SELECT water.id, water.ts, water.mod, water.name, coalesce(img.id, 'AAAAAAAAAAAAAAA') AS img_id, "
    "coalesce(img.ts, unixepoch()) AS img_ts, coalesce(img.mod, unixepoch()) AS img_mod, "
    "coalesce(octet_length(img.data), 0) AS img_size, coalesce(img.mime, '') AS img_mime, "
    "coalesce(img.alt, '') AS img_alt, coalesce(img.x, 0) AS img_x, coalesce(img.y, 0) AS img_y, "
    "coalesce(img.thumb_var, 0) AS thumb_var, img.water_id, json(img.water_conf) "
    "FROM water LEFT JOIN img ON img.id = water.img_id";

util::Result<Water> ReadRow(Scanner& s) {
  Water w;
  stor::img::Img& im = w.Img;
  auto st = s.Scan(w.ID, w.Create, w.Mod, w.Name, im.ID, im.Create, im.Mod, im.Size, im.Mime, im.Alt, im.X, im.Y,
                   im.ThumbVar, im.WaterID, im.WaterConf);
  if (!st) {
    if (util::Is(st.error(), ErrNoRows)) return util::Fail(ErrNoRows);
    return util::Fail(util::Wrap(st.error(), "failed scanning watermark row"));
  }
  return w;
}

}  // namespace

util::Result<Water> FetchByID(Queryable& q, const stor::ID& id) {
  Row row = q.QueryRow(std::string(kSelect) + " WHERE water.id = ?", {id});
  auto w = ReadRow(row);
  if (!w && util::Is(w.error(), ErrNoRows)) return util::Fail(util::Wrap(ErrNotFound, "id " + id.String()));
  return w;
}

util::Result<std::vector<Water>> FetchList(Queryable& q) {
  auto rows = q.Query(std::string(kSelect) + " ORDER BY water.id DESC");
  if (!rows) return util::Fail(util::Wrap(rows.error(), "list watermarks"));
  std::vector<Water> out;
  while (rows->Next()) out.push_back(TRY(ReadRow(*rows)));
  if (auto st = rows->Err(); !st) return util::Fail(util::Wrap(st.error(), "error scanning watermarks"));
  return out;
}

// The given image is taken by const reference and the marked one is returned. Failures to load or
// decode the picture both carry the prefix "applying watermark".
util::Result<::img::Image> Water::Apply(Queryable& q, const ::img::Image& image,
                                        const std::optional<::img::WtrConf>& conf, opt::imgvar::ImgVar var) {
  const ::img::WtrConf place = Placement(conf, var);
  auto bytes = Img.ImgData(q);
  if (!bytes) return util::Fail(util::Wrap(bytes.error(), "applying watermark"));
  auto mark = ::img::Decode(Img.Mime, *bytes);
  if (!mark) return util::Fail(util::Wrap(mark.error(), "applying watermark"));
  return ::img::Watermark(image, *mark, place);
}

::img::WtrConf Water::Placement(const std::optional<::img::WtrConf>& conf, opt::imgvar::ImgVar var) const {
  ::img::WtrConf place = conf ? *conf : Img.WaterConf.value_or(::img::WtrConf::Default());
  // Only the local copy changes, so neither conf nor the stored placement is affected. A Trans of
  // 0.5 becomes 0 for Censor and 0.125 * (7 * 0.5) = 0.4375 for Teaser; other variants keep 0.5.
  if (var == opt::imgvar::ImgVar::Censor) {
    place.Trans = 0;
  } else if (var == opt::imgvar::ImgVar::Teaser) {
    place.Trans = 0.125f * (7 * place.Trans);
  }
  return place;
}

FieldVal& Water::Valid(FieldVal& fv) const { return Img.Valid(fv); }

FieldVal Water::Valid() const {
  FieldVal fv("watermark validation errors:");
  Valid(fv);
  return fv;
}

util::Result<bool> Water::IsNew(Queryable& q) const {
  std::int64_t n = 0;
  auto st = q.QueryRow("SELECT count(rowid) FROM water WHERE id = ?", {ID}).Scan(n);
  if (!st) return util::Fail(util::Wrap(st.error(), fmt::format("failed to check if {} is a new water", ID.String())));
  return n == 0;
}

util::Status Water::Save(Tx& tx) {
  util::log::Debug("save watermark", {LogGrp()});
  // Validation sees the placement as the caller left it, since the default is filled in further
  // down.
  if (FieldVal fv = Valid(); fv.Fail()) return util::Fail(fv.AsError());
  bool is_new = TRY(util::Wrap(IsNew(tx), "water"));
  if (is_new) {
    auto res = tx.Exec("INSERT INTO water (id, name, img_id) VALUES (?, ?, ?)", {ID, Name, Img.ID});
    if (!res) return util::Fail(util::Wrap(res.error(), "water: failed to create new"));
  }
  // Must precede Img.Save, so that the picture is saved with a placement. The default also stays
  // on this Water after the call.
  if (!Img.WaterConf) Img.WaterConf = ::img::WtrConf::Default();
  auto res = tx.Exec("UPDATE water SET name = :name, img_id = :img_id WHERE id = :id",
                     {{":name", Name}, {":img_id", Img.ID}, {":id", ID}});
  if (!res) return util::Fail(util::Wrap(res.error(), "failed to save watermark"));
  // If this fails, the water row has already been written in tx, so the caller has to roll back to
  // undo it.
  return util::Wrap(Img.Save(tx), "saving water image");
}

// Succeeds as well when no row has the ID, because a DELETE that matches nothing is not an error
// in SQL.
util::Status Water::Delete(Queryable& q) const {
  auto res = q.Exec("DELETE FROM water WHERE id = ?", {ID});
  if (!res) return util::Fail(util::Wrap(res.error(), fmt::format("water {}", ID.String())));
  return {};
}

// The picture's group is added only if there is a picture or its data is loaded.
util::log::Attr Water::LogGrp() const {
  util::log::Attrs attrs = {{"id", ID}, {"mod", Mod}, {"table", "water"}, {"name", Name}};
  if (Img.HasImg() || Img.Loaded()) attrs.push_back(Img.LogGrp());
  return util::log::Group("water", std::move(attrs));
}

}  // namespace stor::water
