// Hands one link to the writer of its kind.
#pragma once

#include "link/link.h"
#include "render/env.h"
#include "render/watermarks.h"
#include "util/error.h"

namespace render {

// Page to WritePage, Img to WriteImg, File to WriteDBFile, RSS to
// WriteRSS; the writer's failure as it is. A kind without a writer fails
// with "no renderer for link type: <kind>".
util::Status RenderLink(const Env& env, const lnk::Link& l, Watermarks& marks);

}  // namespace render
