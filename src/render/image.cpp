#include "render/image.h"

#include "img/codec.h"
#include "img/transform.h"
#include "render/filepath.h"
#include "render/output.h"
#include "render/uptodate.h"
#include "stor/img/img.h"

namespace render {

using opt::imgvar::ImgVar;

::img::Image Treat(const ::img::Image& image, ImgVar var) {
  if (var == ImgVar::Censor) return ::img::Blur(image, 10);
  if (var == ImgVar::Teaser) return ::img::Blur(image, 100);
  if (var == ImgVar::Icon) return ::img::SquareCrop(image);
  return image;
}

util::Status WriteImg(const Env& env, const lnk::Img& l, Watermarks& marks) {
  const std::string path = FilePath(env.dest, l);
  if (UpToDate(path, l.Mod())) return {};

  stor::img::Img rec = TRY(util::Wrap(stor::img::FetchByID(env.db, l.ID()), "renderer failed to fetch image"));
  std::string_view bytes = TRY(util::Wrap(rec.ImgData(env.db), "could not load image to render"));
  OutputFile out = TRY(OutputFile::Create(path));

  ::img::Image image = TRY(util::Wrap(::img::Decode(rec.Mime, bytes), "error decoding image to render"));
  const ImgVar var = l.Meta().Variant;
  image = Treat(image, var);
  if (rec.WaterID.IsSet()) {
    auto mark = TRY(util::Wrap(marks.Get(rec.WaterID.ID), "renderer could not fetch watermark"));
    image = TRY(util::Wrap(mark->Apply(image, rec.WaterConf, var), "error applying watermark on image"));
  }
  image = ::img::Resize(image, l.Meta().Size);
  std::string encoded =
      TRY(util::Wrap(::img::Encode(l.Meta().Mime(), image, l.Meta().Qual), "error encoding image to render"));
  TRY(out.Write(encoded));
  return out.Commit();
}

}  // namespace render
