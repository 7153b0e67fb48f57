// The site's settings: title, description, language, public address,
// destination folder, header and footer, upload limit, the defaults new
// posts receive, and the logo. Kept as name/value rows of the `site` table;
// the logo is the picture marked as such.
#pragma once

#include <cstdint>
#include <string>

#include "opt/imgvar/imgvar.h"
#include "opt/rating/rating.h"
#include "stor/db.h"
#include "stor/fieldval.h"
#include "stor/id.h"
#include "stor/img/img.h"
#include "util/error.h"
#include "util/log/log.h"

namespace stor::site {

struct Site {
  std::string Title;
  std::string SubTitle;
  std::string Desc;
  std::string Lang;                      // BCP 47
  std::string URL;                       // public base address, no trailing slash
  std::string DestPath;                  // folder the website is written to
  std::string Header;                    // Markdown
  std::string Footer;                    // Markdown
  std::int64_t UpLimitMB = 25;           // upload limit in units of 1,000,000 bytes
  std::string DefaultCreator;
  std::string DefaultCopyright;
  opt::imgvar::ImgVar DefaultPreview = opt::imgvar::ImgVar::Normal;
  opt::rating::Rating DefaultRating = opt::rating::Rating::General;
  NullID DefaultWatermark;
  stor::img::Img Logo;                   // no logo: unset ID, size 0
  // Reserves every published work against text and data mining (AI
  // training): meta tags, the TDM reservation file, host headers and the
  // pictures' rights metadata. On unless the owner turns it off.
  bool Reserve = true;
  std::string TDMPolicy;                 // address of the licensing policy; may be empty
  std::string License;                   // address of the works' licence; may be empty
  std::string AcquireLicense;            // address where a licence can be had; may be empty

  // UpLimitMB × 1,000,000, held at the ends of the 64-bit range for limits
  // too large to multiply.
  std::int64_t UpLimitBytes() const {
    constexpr std::int64_t kMB = 1'000'000;
    if (UpLimitMB > INT64_MAX / kMB) return INT64_MAX;
    if (UpLimitMB < INT64_MIN / kMB) return INT64_MIN;
    return UpLimitMB * kMB;
  }
  bool HasLogo() const { return Logo.Size > 0; }

  // Every violation; creates the destination folder as a side effect.
  FieldVal& Valid(FieldVal& fv) const;
  FieldVal Valid() const;
  // Validates and writes every setting and the logo in tx; this record is
  // left as it is.
  util::Status Update(Tx& tx) const;
  // True when other differs in what every page shows.
  bool Regen(const Site& other) const;
  // True when other differs in what the published pictures carry in their
  // metadata (the reservation, the public address of their pages).
  bool PicturesDiffer(const Site& other) const;
  util::log::Attr LogGrp() const;
};

// The settings as they stand before the owner saves any.
Site New();

// The stored settings, defaults for the missing ones.
util::Result<Site> Fetch(Queryable& q);

}  // namespace stor::site
