/*
 * Get hands out shared marks from a map filled under one lock, and Apply lays a mark's decoded
 * picture on an image.
 */
#include "render/watermarks.h"

#include "img/codec.h"
#include "img/watermark.h"

namespace render {

util::Result<::img::Image> Mark::Apply(const ::img::Image& image, const std::optional<::img::WtrConf>& conf,
                                       opt::imgvar::ImgVar var) const {
  if (!picture_) return util::Fail(util::Wrap(picture_.error(), "applying watermark"));
  return ::img::Watermark(image, *picture_, water_.Placement(conf, var));
}

util::Result<std::shared_ptr<const Mark>> Watermarks::Get(const stor::ID& id) {
  std::lock_guard lock(mu_);
  if (auto it = marks_.find(id); it != marks_.end()) return it->second;
  stor::water::Water water = TRY(stor::water::FetchByID(db_, id));
  // The lambda confines TRY's early return, so a read or decode failure is stored in the cached
  // mark and each Apply reports it, without another attempt.
  util::Result<::img::Image> picture = [&]() -> util::Result<::img::Image> {
    std::string_view bytes = TRY(water.Img.ImgData(db_));
    return ::img::Decode(water.Img.Mime, bytes);
  }();
  auto mark = std::make_shared<const Mark>(std::move(water), std::move(picture));
  marks_.emplace(id, mark);
  return mark;
}

}  // namespace render
