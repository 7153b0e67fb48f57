// The image writer: one published variant of a stored picture, made from
// its master: blurred or cropped, watermarked, resized and encoded.
#pragma once

#include "img/image.h"
#include "link/link.h"
#include "opt/imgvar/imgvar.h"
#include "render/env.h"
#include "render/watermarks.h"
#include "util/error.h"

namespace render {

// The variant's treatment of the whole stored picture, before any watermark
// and the resize: censor blurs at strength 10, teaser at 100, icon takes the
// centred square; normal and none leave it as it is.
::img::Image Treat(const ::img::Image& image, opt::imgvar::ImgVar var);

// Writes the variant that l describes, unless its file is up to date
// (UpToDate). Safe to run on several threads at once for different links.
// Failures: "renderer failed to fetch image: <cause>", "could not load
// image to render: <cause>", "error decoding image to render: <cause>",
// "renderer could not fetch watermark: <cause>", "error applying watermark
// on image: <cause>", "error encoding image to render: <cause>", and those
// of OutputFile.
util::Status WriteImg(const Env& env, const lnk::Img& l, Watermarks& marks);

}  // namespace render
