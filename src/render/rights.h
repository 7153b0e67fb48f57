// What a published picture says about its rights: the owner's reservation
// against AI training, and, for a post's picture, the post's creator and
// copyright, its page as the web statement and the creator as the credit
// line. Other pictures (a feed's, the logo) name the site.
#pragma once

#include "img/xmp.h"
#include "render/env.h"
#include "stor/img/img.h"
#include "util/error.h"

namespace render {

// The rights of the picture rec under the settings of env. Failure:
// "renderer failed to fetch the post of image: <cause>".
util::Result<::img::Rights> PictureRights(const Env& env, const stor::img::Img& rec);

}  // namespace render
