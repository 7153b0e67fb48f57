/*
 * Fills a new database with feeds, tags, pictures and published posts, giving deploys a site of a
 * chosen size to work on. The pictures are encoded first; settings, feeds, tags and posts then
 * follow in one transaction, with the posts last because they copy fields of the feeds and tags.
 * Every save passes through one check that turns an error into an exception, so no half-built site
 * is returned.
 */
#include "deploy/bigsite.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "img/transform.h"
#include "stor/feed/feed.h"
#include "stor/post/post.h"
#include "render/refs.h"
#include "stor/site/site.h"
#include "stor/tag/tag.h"
#include "testutil/db.h"
#include "testutil/images.h"
#include "util/context.h"
#include "util/reader.h"

namespace deploytest {

namespace {

constexpr int kFeeds = 10;
constexpr int kTags = 50;

void Check(const util::Status& st, const char* what) {
  if (!st) throw std::runtime_error(std::string(what) + ": " + st.error().text());
}

}  // namespace

std::unique_ptr<BigSite> BuildBigSite(int posts, int picture_width, int picture_height) {
  auto s = std::make_unique<BigSite>();
  s->db = testutil::MigratedDB(s->dir);
  s->www = s->dir / "www";
  stor::site::Site settings = stor::site::New();
  settings.DestPath = s->www;

  // Four distinct pictures: one photo-like picture turned four ways.
  std::vector<stor::img::Img> masters;
  const img::Image photo = testutil::Photo(picture_width, picture_height);
  for (img::Orientation o : {1, 2, 3, 4}) {
    stor::img::Img im;
    util::Context ctx;
    util::MemReader r(testutil::SaveAs(img::Orient(photo, o), ".jpg[Q=90]"));
    if (!im.ImgInput(ctx, "image/jpeg", r)) throw std::runtime_error("picture input failed");
    masters.push_back(std::move(im));
  }

  auto tx = s->db->Begin();
  if (!tx) throw std::runtime_error(tx.error().text());
  Check(settings.Update(*tx), "saving settings");
  std::vector<stor::feed::Feed> feeds(kFeeds);
  for (int i = 0; i < kFeeds; ++i) {
    feeds[i].ID = stor::NewID();
    feeds[i].Name = "Series " + std::to_string(i);
    feeds[i].Desc = "Works of series " + std::to_string(i);
    Check(feeds[i].Save(*tx), "saving a feed");
  }
  std::vector<stor::tag::Tag> tags(kTags);
  for (int i = 0; i < kTags; ++i) {
    tags[i].ID = stor::NewID();
    tags[i].Name = "tag" + std::to_string(i);
    Check(tags[i].Save(*tx), "saving a tag");
  }
  // The newest post lands two hours back, so none is dated ahead: 3 posts get the times 4, 3 and 2
  // hours ago.
  const std::int64_t first = stor::Time::Now().Unix() - 3600LL * (posts + 1);
  for (int i = 0; i < posts; ++i) {
    stor::post::Post p;
    p.ID = stor::NewID();
    p.Name = "Work " + std::to_string(i);
    p.Body = "A *short* note on work " + std::to_string(i) + ".";
    p.Pub = stor::NullTime{stor::Time::FromUnix(first + 3600LL * i), true};
    const auto& f = feeds[i % kFeeds];
    p.Feed = stor::item::Feed(f.ID, f.Mod, f.Link, f.Name);
    // The step of 17 keeps a post's tags distinct, as neither 17 nor 34 is a multiple of 50. Post
    // 41 has 41 % 3 = 2, so it takes tags 41, 8 and 25.
    for (int k = 0; k <= i % 3; ++k) p.Tags.push_back(tags[(i + 17 * k) % kTags]);
    p.Img = masters[i % masters.size()];
    // Posts 0 and 4 both copy master 0; without this they would share one picture ID.
    p.Img.ID = stor::NewID();
    Check(p.Save(*tx), "saving a post");
    Check(render::SaveRefs(*tx, p), "saving a post's references");
    s->posts.push_back(p.ID);
  }
  Check(tx->Commit(), "commit");

  testutil::NextSecond();
  return s;
}

// Only Body changes: the other fields are saved back as fetched.
void SaveText(BigSite& site, const stor::ID& id, const std::string& body) {
  auto p = stor::post::FetchByID(*site.db, id);
  if (!p) throw std::runtime_error(p.error().text());
  p->Body = body;
  auto tx = site.db->Begin();
  if (!tx) throw std::runtime_error(tx.error().text());
  Check(p->Save(*tx), "saving the post");
  Check(render::SaveRefs(*tx, *p), "saving the post's references");
  Check(tx->Commit(), "commit");
}

}  // namespace deploytest
