// Watermarks: a named picture (usually a signature with transparency) that
// is laid onto the published views of images. The picture's own placement
// is the watermark's default placement.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "img/image.h"
#include "img/wtrconf.h"
#include "opt/imgvar/imgvar.h"
#include "stor/db.h"
#include "stor/fieldval.h"
#include "stor/id.h"
#include "stor/img/img.h"
#include "stor/time.h"
#include "util/error.h"
#include "util/log/log.h"

namespace stor::water {

struct Water {
  stor::ID ID = stor::ID::Unset;
  stor::Time Create;  // creation time (column ts)
  stor::Time Mod;     // last modification, kept by the schema
  std::string Name;   // unique, non-empty
  stor::img::Img Img; // the watermark picture

  // The image with this watermark laid on it. The placement is conf, else
  // the picture's own, else the default; censored views get it opaque and
  // teasers seven eighths as transparent. conf is not changed.
  util::Result<::img::Image> Apply(Queryable& q, const ::img::Image& image,
                                   const std::optional<::img::WtrConf>& conf, opt::imgvar::ImgVar var);
  // The placement Apply uses for a view of the variant.
  ::img::WtrConf Placement(const std::optional<::img::WtrConf>& conf, opt::imgvar::ImgVar var) const;

  // Validates the picture (with its placement) into fv.
  FieldVal& Valid(FieldVal& fv) const;
  FieldVal Valid() const;
  util::Result<bool> IsNew(Queryable& q) const;
  // Writes the watermark and its picture in tx.
  util::Status Save(Tx& tx);
  // Deletes the row; the schema removes the picture, the site default that
  // names it, and detaches every image that used it.
  util::Status Delete(Queryable& q) const;

  util::log::Attr LogGrp() const;
};

// A watermark with its picture (without the picture's bytes). No row:
// "id <id>: not found" (ErrNotFound).
util::Result<Water> FetchByID(Queryable& q, const stor::ID& id);
// Every watermark, newest ID first.
util::Result<std::vector<Water>> FetchList(Queryable& q);

}  // namespace stor::water
