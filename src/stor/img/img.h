// Stored pictures: one master per picture (upright, at most 1280 pixels a
// side, WebP at quality 90) from which every published view is made.
// The bytes are loaded only when needed and then kept with the record.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "img/wtrconf.h"
#include "opt/imgvar/imgvar.h"
#include "stor/db.h"
#include "stor/fieldval.h"
#include "stor/id.h"
#include "stor/item/item.h"
#include "stor/wtrconf.h"
#include "util/context.h"
#include "util/error.h"
#include "util/reader.h"

namespace stor::img {

// Whether a save marks the picture as the site logo.
enum class AsLogo { No, Yes };

class Img : public item::Img {
 public:
  stor::Time Create;                       // creation time (column ts)
  std::int64_t Size = 0;                   // length of the stored bytes; 0: no picture
  std::string Alt;                         // alternative text
  opt::imgvar::ImgVar ThumbVar;            // the view shown where the picture is a preview
  NullID WaterID;                          // watermark laid on published views, or null
  std::optional<::img::WtrConf> WaterConf; // its placement; absent: the watermark's own
  bool WaterIncl = false;                  // the pixels already carry a watermark

  Img() = default;

  bool HasImg() const { return Size > 0; }
  bool HasWater() const { return WaterIncl || WaterID.IsSet(); }

  // The stored bytes, loaded on first use. No row: "img img <id>: not found".
  util::Result<std::string_view> ImgData(Queryable& q);
  bool Loaded() const { return data_.has_value(); }

  // Replaces the picture with the upload: turned upright, fitted into
  // 1280 × 1280 (never enlarged), WebP at quality 90. Gives the record an ID
  // and a preview variant when it has none. Writes nothing to the database.
  util::Status ImgInput(util::Context& ctx, std::string_view mime, util::Reader& r);

  // Adds problems to fv (nothing for a record without an ID).
  FieldVal& Valid(FieldVal& fv) const;
  FieldVal Valid() const;

  // Writes the record in tx (nothing for a record without an ID); the bytes
  // only when loaded or freshly input.
  util::Status Save(Tx& tx, AsLogo logo = AsLogo::No);

  // A group named "img": the item's attributes, size, alt and thumbvar.
  util::log::Attr LogGrp() const;

 private:
  std::optional<std::string> data_;
};

// One picture without its bytes. No row: "img: not found" (ErrNotFound);
// other failures "failed scanning img row: <cause>".
util::Result<Img> FetchByID(Queryable& q, const stor::ID& id);
// The site logo: the first picture marked as logo; failures as FetchByID.
util::Result<Img> FetchLogo(Queryable& q);

// Reads the columns id, ts, mod, size, mime, alt, x, y, logo, thumb_var,
// water_id, water_incl and water_conf (as JSON text) of a row, in that order.
util::Status ScanImg(Scanner& s, Img& im);

}  // namespace stor::img
