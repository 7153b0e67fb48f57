#include "img/image.h"

#include <vips/vips8>
#include <vips/vector.h>

#include <cstdlib>
#include <mutex>

#include "util/log/log.h"

namespace img {

namespace {

// The library's own warnings (damaged but readable files, ignored colour
// profiles) go to the structured log instead of raw standard error.
void LogLibraryMessage(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  util::log::Attrs attrs = {{"domain", domain != nullptr ? domain : ""}};
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0) {
    util::log::Error(message != nullptr ? message : "", attrs);
  } else {
    util::log::Debug(message != nullptr ? message : "", attrs);
  }
}

}  // namespace

Image::Image(const vips::VImage& v) : impl_(std::make_shared<const vips::VImage>(v)) {}

int Image::Width() const { return impl_ ? impl_->width() : 0; }
int Image::Height() const { return impl_ ? impl_->height() : 0; }
int Image::Bands() const { return impl_ ? impl_->bands() : 0; }
bool Image::HasAlpha() const { return impl_ && impl_->has_alpha(); }
const vips::VImage& Image::V() const { return *impl_; }

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (VIPS_INIT("plinthwick") != 0) {
      // Without the image library no picture can be handled at all.
      std::abort();
    }
    g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                      LogLibraryMessage, nullptr);
    // Vector, document and other loaders have no business with uploads.
    vips_block_untrusted_set(TRUE);
    // JPEG XL is one of the accepted formats although vips counts its
    // codec among the untrusted ones.
    vips_operation_block_set("VipsForeignLoadJxl", FALSE);
    vips_operation_block_set("VipsForeignSaveJxl", FALSE);
    // Pictures are rarely processed twice; the operation cache would only
    // hold memory in a long-running server.
    vips_cache_set_max(0);
    // No run-time compiled vector code: liborc's store of compiled code is
    // not safe when programs are freed on several threads at once. Pictures
    // resized side by side on the image workers aborted the process now and
    // then with "double free or corruption" in orc_code_free, freed with a
    // resize operation. The plain code costs about 6 % more processor time
    // in a pass of photos.
    vips_vector_set_enabled(FALSE);
  });
}

}  // namespace img
