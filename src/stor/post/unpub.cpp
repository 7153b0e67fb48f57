#include "stor/post/unpub.h"

namespace stor::post {

namespace {

// One row per ID: 1 for a post, 0 for a medium it owns. The post's own
// columns, not vpost's: a post without media of its own shows another
// post's, which it does not own.
// The site's home page always goes out: the first start makes it without
// a publication time, and a site without its front page is no site.
constexpr const char* kUnpub = R"(
WITH p AS (SELECT id, img_id, av_id FROM post
           WHERE (pub IS NULL OR pub > unixepoch()) AND coalesce(link, '') NOT IN ('/', '/index.html', '/index.htm'))
SELECT 1, id FROM p
UNION ALL SELECT 0, img_id FROM p WHERE img_id IS NOT NULL
UNION ALL SELECT 0, av_id FROM p WHERE av_id IS NOT NULL
UNION ALL SELECT 0, t.id FROM track t JOIN p ON t.av_id = p.av_id)";

}  // namespace

util::Result<Unpub> FetchUnpub(Queryable& q) {
  constexpr const char* err = "fetch unpublished posts";
  auto rows = q.Query(kUnpub);
  if (!rows) return util::Fail(util::Wrap(rows.error(), err));
  Unpub out;
  while (rows->Next()) {
    bool post = false;
    stor::ID id;
    if (auto st = rows->Scan(post, id); !st) return util::Fail(util::Wrap(st.error(), err));
    (post ? out.Posts : out.Media).insert(std::move(id));
  }
  if (auto st = rows->Err(); !st) return util::Fail(util::Wrap(st.error(), err));
  return out;
}

}  // namespace stor::post
