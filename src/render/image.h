// The image writer: one published variant of a stored picture, made from
// its master: blurred or cropped, watermarked, resized and encoded.
#pragma once

#include "link/link.h"
#include "render/env.h"
#include "render/watermarks.h"
#include "util/error.h"

namespace render {

// Writes the variant that l describes, unless its file is up to date
// (UpToDate). Safe to run on several threads at once for different links.
// Failures: "renderer failed to fetch image: <cause>", "could not load
// image to render: <cause>", "error decoding image to render: <cause>",
// "renderer could not fetch watermark: <cause>", "error applying watermark
// on image: <cause>", "error encoding image to render: <cause>", and those
// of OutputFile.
util::Status WriteImg(const Env& env, const lnk::Img& l, Watermarks& marks);

}  // namespace render
