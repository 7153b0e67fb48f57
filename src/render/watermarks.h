// The watermarks of one publishing pass, each fetched and decoded once
// however many image variants carry it.
//
// Thread-safe: the image workers of a pass share one Watermarks.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "img/image.h"
#include "img/wtrconf.h"
#include "opt/imgvar/imgvar.h"
#include "stor/db.h"
#include "stor/id.h"
#include "stor/water/water.h"
#include "util/error.h"

namespace render {

// One watermark with its decoded picture.
class Mark {
 public:
  Mark(stor::water::Water water, util::Result<::img::Image> picture)
      : water_(std::move(water)), picture_(std::move(picture)) {}

  // The image with the mark laid on it, placed as stor::water::Water::Apply
  // places it (Water::Placement).
  // A watermark picture that did not decode gives that failure.
  util::Result<::img::Image> Apply(const ::img::Image& image, const std::optional<::img::WtrConf>& conf,
                                   opt::imgvar::ImgVar var) const;

 private:
  stor::water::Water water_;
  util::Result<::img::Image> picture_;
};

class Watermarks {
 public:
  explicit Watermarks(stor::DB& db) : db_(db) {}

  // The watermark with the ID, fetched and decoded on first use. A failed
  // fetch is returned as it is and tried again on the next call.
  util::Result<std::shared_ptr<const Mark>> Get(const stor::ID& id);

 private:
  stor::DB& db_;
  std::mutex mu_;  // held while a missing mark is read, so each is read once
  std::map<stor::ID, std::shared_ptr<const Mark>> marks_;
};

}  // namespace render
