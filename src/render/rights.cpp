/*
 * Looks up a post that uses the picture and fills the rights from it, or from the site settings
 * when there is none.
 */
#include "render/rights.h"

#include "funcs/mark/mark.h"
#include "stor/errors.h"
#include "stor/post/post.h"

namespace render {

util::Result<::img::Rights> PictureRights(const Env& env, const stor::img::Img& rec) {
  ::img::Rights r;
  r.NoAIML = env.site.Reserve;
  stor::ID post_id;
  // Posts 7 and 12 sharing one picture both match; the lowest id, 7, decides, so repeated passes
  // agree.
  auto st = env.db.QueryRow("SELECT id FROM post WHERE img_id = ? ORDER BY id LIMIT 1", {rec.ID}).Scan(post_id);
  if (!st) {
    // No row is the normal case of a picture without a post; other database errors stop here.
    if (!util::Is(st.error(), stor::ErrNoRows)) {
      return util::Fail(util::Wrap(st.error(), "renderer failed to fetch the post of image"));
    }
    r.WebStatement = env.site.URL + "/";
    r.Credit = env.site.Title;
    return r;
  }
  auto post = TRY(util::Wrap(stor::post::FetchByID(env.db, post_id, stor::post::WithCtrls::No),
                             "renderer failed to fetch the post of image"));
  r.Creator = funcs::mark::Plain(post.Creator);
  r.Copyright = funcs::mark::Plain(post.Copyright);
  r.WebStatement = env.site.URL + post.Canonical()->Path();
  r.Credit = r.Creator.empty() ? env.site.Title : r.Creator;
  return r;
}

}  // namespace render
