/*
 * Picks a writer by the link's kind and passes its status through; a kind outside the switch ends
 * in the failure below it.
 */
#include "render/renderlink.h"

#include <fmt/format.h>

#include "render/dbfile.h"
#include "render/image.h"
#include "render/page.h"
#include "render/rss.h"

namespace render {

util::Status RenderLink(const Env& env, const lnk::Link& l, Watermarks& marks) {
  switch (l.kind()) {
    case lnk::Kind::Page: return WritePage(env, l);
    // Unchecked downcast: a link reporting Img must be an lnk::Img.
    case lnk::Kind::Img: return WriteImg(env, static_cast<const lnk::Img&>(l), marks);
    case lnk::Kind::File: return WriteDBFile(env, l);
    case lnk::Kind::RSS: return WriteRSS(env, l);
  }
  return util::Fail(fmt::format("no renderer for link type: {}", static_cast<int>(l.kind())));
}

}  // namespace render
