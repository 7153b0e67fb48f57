// The post section over HTTP: saving from the edit form with every field
// and upload, the multi-file upload, the pages, deletion and the error
// answers.
#include <filesystem>
#include <map>
#include <set>
#include <mutex>

#include "funcs/time/time.h"
#include "img/image.h"
#include "stor/site/site.h"
#include "stor/feed/feed.h"
#include "stor/id.h"
#include "stor/post/post.h"
#include "stor/ref/ref.h"
#include "stor/tag/tag.h"
#include "stor/water/water.h"
#include "testutil/images.h"
#include "testutil/media.h"
#include "testutil/testutil.h"
#include "util/strings.h"
#include "web/fixture.h"

namespace web {
namespace {

namespace fs = std::filesystem;
using stor::post::Post;

// The tests share one path: Form builds the field set, Save posts it over HTTP, and Fetch reads
// the stored post straight from the database, so the answer and the stored state are checked
// apart. NewFeed and NewTag skip HTTP and write through Commit, since feeds and tags are only
// props here.
class PostPagesTest : public ConsoleTest {
 protected:
  // Audio and video go through the media tool's launcher.
  static void SetUpTestSuite() { testutil::StartMediaLauncher(); }
  // GoogleTest runs this once after the last test of the suite, so one launcher serves them all
  // instead of being started for each.
  static void TearDownTestSuite() { testutil::StopMediaLauncher(); }

  // The edit form as the browser sends it for a new post, with some fields
  // changed and files added.
  httplib::MultipartFormDataItems Form(const std::string& id, const std::map<std::string, std::string>& change = {},
                                       const httplib::MultipartFormDataItems& extra = {}) {
    // A map keyed by field name lets a change replace its default instead of sending the field
    // twice. The time in published is sent by default but published_valid is not, so a save
    // without changes makes a draft.
    std::map<std::string, std::string> fields = {
        {"id", id},          {"name", "Cat on a mat"}, {"body", "A cat *sits*."}, {"alt", ""},
        {"caption", ""},     {"creator", "Ann"},       {"copyright", "CC BY 4.0"}, {"link", ""},
        {"cw", ""},          {"embed_url", ""},        {"embed_ratio", "1"},     {"rating", "general"},
        {"thumb_var", "1"},  {"water_id", ""},         {"feed_id", ""},             {"published", "2024-05-01T10:30"},
    };
    // Indexing overwrites a default or adds a new field: {"rating", ""} empties the rating,
    // {"published_valid", "on"} ticks a box. A default can be emptied this way but not left out.
    for (const auto& [k, v] : change) fields[k] = v;
    httplib::MultipartFormDataItems form;
    // Parts go out in key order, not in the order listed above, with the extras after them. A name
    // that must appear more than once has to come in through extra, because the map holds one
    // value per name.
    for (const auto& [k, v] : fields) form.push_back(Field(k, v));
    form.insert(form.end(), extra.begin(), extra.end());
    return form;
  }

  httplib::Result Save(const std::string& id, const std::map<std::string, std::string>& change = {},
                       const httplib::MultipartFormDataItems& extra = {}) {
    // Inside the class, Post is the inherited request method and hides the type brought in by the
    // using declaration. That is why the helpers and tests spell the type out as stor::post::Post.
    return Post("/admin/post/save/", Form(id, change, extra));
  }

  // ASSERT_TRUE cannot be used in a function that returns a value, so a failed read is recorded
  // with EXPECT_TRUE and the caller gets an empty post. The test then runs on, and its later
  // checks on that post may fail as well.
  stor::post::Post Fetch(const std::string& id) {
    auto p = stor::post::FetchByID(*db_, stor::ID(id));
    EXPECT_TRUE(p) << p.error().text();
    return p ? std::move(*p) : stor::post::Post{};
  }

  // The caller sets the ID before Save, so the returned copy can be used at once to build form
  // values and expected links.
  stor::feed::Feed NewFeed(const std::string& name) {
    stor::feed::Feed f;
    f.ID = stor::NewID();
    f.Name = name;
    f.Desc = "Work of the month.";
    f.RSSLim = 10;
    Commit([&](stor::Tx& tx) { return f.Save(tx); });
    return f;
  }

  stor::tag::Tag NewTag(const std::string& name) {
    stor::tag::Tag t;
    t.ID = stor::NewID();
    t.Name = name;
    Commit([&](stor::Tx& tx) { return t.Save(tx); });
    return t;
  }

  // ASSERT_TRUE leaves only this function, not the test that called it: after a failure the test
  // is marked failed but keeps running. The commit is reached only when fn has succeeded.
  void Commit(const std::function<util::Status(stor::Tx&)>& fn) {
    auto tx = db_->Begin();
    ASSERT_TRUE(tx);
    auto st = fn(*tx);
    ASSERT_TRUE(st) << st.error().text();
    ASSERT_TRUE(tx->Commit());
  }

  // Returns the encoded bytes as a string, ready to be a file part's content. The width asked for
  // here is what tests later expect in Img.X.
  static std::string JPEG(int w, int h) { return testutil::SaveAs(testutil::Photo(w, h), ".jpg"); }
};

// Follows a single post through its whole life: saved, written to the site's directory, shown on
// the view, list and edit pages, then deleted. The steps build on each other, so the order
// matters.
TEST_F(PostPagesTest, SaveCreatesThePostWithTheFormsIDThenViewListDelete) {
  testutil::LogCapture log;
  Start();
  auto feed = NewFeed("Drawings");
  auto tag = NewTag("ink");
  // The ID is chosen before the request and sent in the form. A save under an ID not yet stored
  // creates the post, and the test can name its addresses without parsing an answer.
  const std::string id = stor::NewID().String();
  // Name, alt text and warning carry outer spaces on purpose: "  Cat on a mat " must be stored as
  // "Cat on a mat". The tag goes in as an extra part because Form has no default for it.
  auto saved = Save(id,
                    {{"name", "  Cat on a mat "}, {"body", "A cat *sits*.\n\n[the feed](" + feed.ID.String() + ")"},
                     {"alt", " a cat "}, {"published_valid", "on"}, {"feed_id", feed.ID.String()},
                     {"link", "/cat/"}, {"cw", " claws "}},
                    {Field("tags", tag.ID.String()), FilePart("img_data", JPEG(320, 240), "cat.jpg")});
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 302) << saved->body;
  EXPECT_EQ(saved->get_header_value("Location"), "/admin/post/view/" + id + "/?saved");
  EXPECT_TRUE(log.Contains("msg=\"post save\""));

  auto p = Fetch(id);
  EXPECT_EQ(p.Name, "Cat on a mat");
  EXPECT_EQ(p.Img.Alt, "a cat");
  EXPECT_EQ(p.CW, "claws");
  EXPECT_EQ(p.Link, "/cat/");
  EXPECT_EQ(p.Creator, "Ann");
  ASSERT_TRUE(p.Feed);
  EXPECT_EQ(p.Feed->ID, feed.ID);
  ASSERT_EQ(p.Tags.size(), 1u);
  EXPECT_EQ(p.Tags[0].ID, tag.ID);
  EXPECT_TRUE(p.Img.HasImg());
  EXPECT_EQ(p.Img.X, 320);
  ASSERT_TRUE(p.Pub.IsSet());
  // The stored time is formatted back in the layout of the form's own input, so the text sent must
  // return unchanged.
  EXPECT_EQ(funcs::time::Format(p.Pub.Time, funcs::time::Layout::InputDateTimeLocal), "2024-05-01T10:30");
  // The body's link to the feed is a reference.
  auto dsts = stor::ref::FetchDsts(*db_, p.ID);
  ASSERT_TRUE(dsts) << dsts.error().text();
  ASSERT_EQ(dsts->size(), 1u);
  EXPECT_EQ((*dsts)[0], feed.ID);

  // Published at once, at its link and its permalink, with its picture.
  for (const std::string& page : {std::string("/cat/index.html"), "/-/" + id + "/index.html"}) {
    EXPECT_TRUE(Has(testutil::ReadFile(dest_ + page), "Cat on a mat")) << page;
  }
  EXPECT_TRUE(Has(testutil::ReadFile(dest_ + "/cat/index.html"), "/-/" + p.Img.ID.String()));
  // Counts the files whose names begin with the picture's ID, each match adding 1. More than one
  // is needed because a picture is published in several variants.
  int views = 0;
  for (const auto& e : fs::directory_iterator(dest_ + "/-")) views += e.path().filename().string().starts_with(p.Img.ID.String());
  EXPECT_GT(views, 1);

  auto view = Get("/admin/post/view/" + id + "/?saved");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->status, 200);
  EXPECT_TRUE(Has(view->body, "Save Successful!"));
  EXPECT_TRUE(Has(view->body, "A cat <em>sits</em>."));
  EXPECT_TRUE(Has(view->body, "<a href=\"/admin/feed/view/" + feed.ID.String() + "/\">Drawings</a>"));
  EXPECT_TRUE(Has(view->body, "<a href=\"/admin/tag/view/" + tag.ID.String() + "/\">ink</a>"));
  // The post has a link of its own, so the button leads to /cat/ and not to the permalink under
  // /-/.
  EXPECT_TRUE(Has(view->body, "<a class=\"button\" href=\"/cat/\">Render</a>"));
  // Shown uncensored in the console, though it carries a warning.
  EXPECT_FALSE(Has(view->body, "claws</summary>"));

  auto list = Get("/admin/post/list/");
  ASSERT_TRUE(list);
  EXPECT_TRUE(Has(list->body, "<a href=\"/admin/post/view/" + id + "/\">Cat on a mat</a>"));
  EXPECT_TRUE(Has(list->body, ">Content warning</span>"));
  EXPECT_TRUE(Has(list->body, ">No watermark</span>"));
  EXPECT_TRUE(Has(list->body, "action=\"/admin/post/upload/\""));

  auto edit = Get("/admin/post/edit/" + id + "/");
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->status, 200);
  EXPECT_TRUE(Has(edit->body, "<input type=\"hidden\" name=\"id\" value=\"" + id + "\">"));
  EXPECT_TRUE(Has(edit->body, "value=\"2024-05-01T10:30\""));
  EXPECT_TRUE(Has(edit->body, "value=\"" + tag.ID.String() + "\" checked>"));

  // The GET only asks and the POST deletes. If the GET had already removed the post, the POST
  // would answer 404, as ErrorAnswers expects for a missing post, and not 302.
  auto confirm = Get("/admin/post/delete/" + id + "/");
  ASSERT_TRUE(confirm);
  EXPECT_TRUE(Has(confirm->body, "Are you sure you wish to delete this post?"));
  auto del = Post("/admin/post/delete/" + id + "/", {});
  ASSERT_TRUE(del);
  EXPECT_EQ(del->status, 302);
  EXPECT_EQ(del->get_header_value("Location"), "/admin/post/list/?deleted");
  EXPECT_FALSE(stor::post::FetchByID(*db_, stor::ID(id)));
  EXPECT_FALSE(fs::exists(dest_ + "/cat/index.html"));
  EXPECT_FALSE(fs::exists(dest_ + "/-/" + id + "/index.html"));
  // Checks by prefix instead of by a list of names, so a leftover variant of whatever size or
  // format is caught.
  for (const auto& e : fs::directory_iterator(dest_ + "/-")) {
    EXPECT_FALSE(e.path().filename().string().starts_with(p.Img.ID.String())) << e.path();
  }
  auto after = Get("/admin/post/list/?deleted");
  ASSERT_TRUE(after);
  EXPECT_TRUE(Has(after->body, "Delete Successful!"));
  EXPECT_TRUE(Has(after->body, "No posts yet!"));
}

TEST_F(PostPagesTest, NewPostFormTakesTheSiteDefaults) {
  auto site = stor::site::Fetch(*db_);
  ASSERT_TRUE(site);
  site->DefaultCreator = "Ann Artist";
  site->DefaultCopyright = "All rights reserved";
  site->DefaultRating = opt::rating::Rating::Adult;
  // The defaults are stored before Start, so they are in place for the first request. Each value
  // differs from what Form sends, and the page is fetched without any save, so the matches below
  // can only come from the site's settings.
  Commit([&](stor::Tx& tx) { return site->Update(tx); });
  Start();
  auto edit = Get("/admin/post/edit/");
  ASSERT_TRUE(edit);
  ASSERT_EQ(edit->status, 200);
  EXPECT_TRUE(Has(edit->body, "name=\"creator\" value=\"Ann Artist\""));
  EXPECT_TRUE(Has(edit->body, "name=\"copyright\" value=\"All rights reserved\""));
  EXPECT_TRUE(Has(edit->body, "name=\"rating\" value=\"adult\" checked"));
  EXPECT_TRUE(Has(edit->body, "<option value=\"1\" selected"));
  EXPECT_TRUE(Has(edit->body, "<option value=\"\" selected>--No Feed--</option>"));
  // Nothing is stored until the form is saved.
  auto posts = stor::post::FetchList(*db_);
  ASSERT_TRUE(posts);
  EXPECT_TRUE(posts->empty());
}

// What a save takes off a post leaves the site with it: a picture
// replaced by one too small for the large variant, then deleted.
TEST_F(PostPagesTest, APictureReplacedOrDeletedLeavesNoFileOfItOnTheSite) {
  Start();
  const std::string id = stor::NewID().String();
  // What is really on disk for a picture: the file names in the site's /-/ directory that start
  // with its ID. It is read afresh on each call, so it can be compared before and after a save.
  auto files_of = [&](const stor::ID& img) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dest_ + "/-")) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(img.String())) out.insert(name);
    }
    return out;
  };
  // What should be on disk: the file names taken from the stored picture's own links. Comparing
  // the two sets for equality catches a missing variant as well as a stale one.
  auto published_variants = [&](const stor::img::Img& img) {
    std::set<std::string> out;
    for (const auto& l : img.Links().Slice()) out.insert(fs::path(l->Path()).filename().string());
    return out;
  };
  ASSERT_EQ(Save(id, {{"published_valid", "on"}}, {FilePart("img_data", JPEG(1200, 900), "big.jpg")})->status, 302);
  // Every save in this test is followed by Settle before the directory is read.
  renderer_->Settle();
  const stor::img::Img big = Fetch(id).Img;
  ASSERT_EQ(files_of(big.ID), published_variants(big));
  // Confirms that the 1200 by 900 picture really has a large variant. Without that, the
  // replacement below would have nothing to leave behind and would prove nothing.
  ASSERT_TRUE(files_of(big.ID).contains(big.ID.String() + "-lrg.webp"));

  ASSERT_EQ(Save(id, {{"published_valid", "on"}}, {FilePart("img_data", JPEG(400, 300), "small.jpg")})->status, 302);
  renderer_->Settle();
  const stor::img::Img small = Fetch(id).Img;
  EXPECT_EQ(files_of(small.ID), published_variants(small));
  // If the replacement keeps the picture's ID, the set comparison above already shows that the old
  // large variant is gone. If it gets a new ID, the files under the old one must be checked
  // separately.
  if (small.ID != big.ID) {
    EXPECT_TRUE(files_of(big.ID).empty());
  }

  ASSERT_EQ(Save(id, {{"published_valid", "on"}, {"del_img", "on"}})->status, 302);
  renderer_->Settle();
  ASSERT_FALSE(Fetch(id).Img.HasImg());
  EXPECT_TRUE(files_of(small.ID).empty());
  EXPECT_TRUE(files_of(big.ID).empty());
}

TEST_F(PostPagesTest, LaterSavesChangeStateFeedAndMedia) {
  Start();
  auto feed = NewFeed("Drawings");
  const std::string id = stor::NewID().String();
  // Starts from a published post in a feed, so that the next save has both states to take away.
  // That save sends no published_valid and, by Form's default, an empty feed_id.
  ASSERT_EQ(Save(id, {{"published_valid", "on"}, {"feed_id", feed.ID.String()}})->status, 302);
  ASSERT_TRUE(Fetch(id).Pub.IsSet());

  // Unticked: a draft again; an empty feed: out of the feed; the rating
  // falls back on the site's default.
  ASSERT_EQ(Save(id, {{"rating", ""}})->status, 302);
  auto p = Fetch(id);
  EXPECT_FALSE(p.Pub.IsSet());
  EXPECT_FALSE(p.Feed);
  EXPECT_FALSE(p.Rating.IsAdult());

  // A new picture ticked for deletion in the same save leaves none.
  ASSERT_EQ(Save(id, {{"del_img", "on"}}, {FilePart("img_data", JPEG(64, 48), "a.jpg")})->status, 302);
  EXPECT_FALSE(Fetch(id).Img.HasImg());

  // Watermark choice, inclusion flag and own placement.
  stor::water::Water w;
  w.ID = stor::NewID();
  w.Name = "sig";
  {
    // The reader works on the bytes in png, so both live in the same block and stay valid for the
    // whole call. The picture is taken in before the watermark is saved.
    auto png = testutil::SaveAs(testutil::Photo(40, 20, 4), ".png");
    util::Context ctx;
    util::MemReader r(png);
    ASSERT_TRUE(w.Img.ImgInput(ctx, "image/png", r));
  }
  Commit([&](stor::Tx& tx) { return w.Save(tx); });
  ASSERT_EQ(Save(id, {{"water_id", w.ID.String()}, {"water_incl", "on"}, {"water_override", "on"}, {"scale", "50"},
                      {"angle", "12.5"}, {"trans", "30"}, {"posx", "-10"}, {"posy", "10"}},
                 {FilePart("img_data", JPEG(64, 48), "a.jpg")})
                ->status,
            302);
  p = Fetch(id);
  EXPECT_EQ(p.Img.WaterID.ID, w.ID);
  EXPECT_TRUE(p.Img.WaterIncl);
  ASSERT_TRUE(p.Img.WaterConf);
  EXPECT_EQ(p.Img.WaterConf->Scale, 50);
  // An exact comparison works because 12.5 has an exact binary form. A value such as 12.3 would
  // depend on how it was rounded when parsed.
  EXPECT_EQ(p.Img.WaterConf->Angle, 12.5f);
  EXPECT_EQ(p.Img.WaterConf->Y, 10);
  // Without the override box the watermark's own placement applies again.
  ASSERT_EQ(Save(id, {{"water_id", w.ID.String()}})->status, 302);
  p = Fetch(id);
  EXPECT_FALSE(p.Img.WaterConf);
  EXPECT_FALSE(p.Img.WaterIncl);
  // This last save sent no img_data. A missing file part keeps the stored picture; removing it
  // takes the del_img box.
  EXPECT_TRUE(p.Img.HasImg());
}

TEST_F(PostPagesTest, VideoWithCaptionsThenDeletingThem) {
  Start();
  const std::string video = dir_ / "clip.mp4";
  // The clip is made as a file in the test's directory, then read back whole to become the content
  // of the upload part.
  testutil::MakeVideo(video, true);
  const std::string srt = "1\n00:00:00,000 --> 00:00:01,000\nHello\n";
  const std::string id = stor::NewID().String();
  auto saved = Save(id, {}, {FilePart("av_data", testutil::ReadFile(video), "clip.mp4"),
                             FilePart("captions", srt, "clip.srt")});
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 302) << saved->body;
  auto p = Fetch(id);
  ASSERT_TRUE(p.AV.HasVid());
  ASSERT_EQ(p.AV.Tracks.size(), 1u);
  // The form sent only the file, with neither label nor language. Label, kind, language and the
  // default flag are therefore what the save fills in by itself.
  EXPECT_EQ(p.AV.Tracks[0].Label, "Captions English");
  EXPECT_EQ(p.AV.Tracks[0].Kind, "captions");
  EXPECT_EQ(p.AV.Tracks[0].Lang, "en");
  EXPECT_TRUE(p.AV.Tracks[0].Default);

  auto view = Get("/admin/post/view/" + id + "/");
  ASSERT_TRUE(view);
  EXPECT_TRUE(Has(view->body, ">Captions English</a>"));
  EXPECT_TRUE(Has(view->body, "<video"));

  // A new captions file with the delete box ticked leaves no tracks.
  ASSERT_EQ(Save(id, {{"del_captions", "on"}}, {FilePart("captions", srt, "clip.srt")})->status, 302);
  EXPECT_TRUE(Fetch(id).AV.Tracks.empty());
  ASSERT_EQ(Save(id, {{"del_av", "on"}})->status, 302);
  EXPECT_FALSE(Fetch(id).AV.HasAV());
}

// A stand-in for the video thumbnail host: a JPEG for every name, with the
// requests counted.
class Thumbs {
 public:
  Thumbs() {
    const std::string jpeg = testutil::SaveAs(testutil::Photo(120, 90), ".jpg");
    // The handler keeps its own copy of the bytes, since it runs long after the constructor's
    // local is gone. It answers on the server's threads, so the counter is raised under the lock.
    srv_.Get(R"(/vi/([^/]+)/([^/]+))", [this, jpeg](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu_);
      ++asked_;
      res.set_content(jpeg, "image/jpeg");
    });
    // Binding before the thread starts means the port is known, and base() usable, once the
    // constructor returns. Letting the system pick the port avoids clashes with other tests.
    port_ = srv_.bind_to_any_port("127.0.0.1");
    // The constructor then waits until the server is running. A stop() that came before listening
    // had begun would have no effect, and the join in the destructor would wait for ever.
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The order matters: stop() makes the listening call return, and only then can join() finish.
  // Destroying a thread that is still joinable would end the program.
  ~Thumbs() {
    srv_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int asked() {
    std::lock_guard lock(mu_);
    return asked_;
  }

 private:
  httplib::Server srv_;
  std::mutex mu_;
  // Guarded by mu_, because request handlers write it while the test's thread reads it through
  // asked().
  int asked_ = 0;
  // Set before the thread starts and not changed afterwards, so it is read without the lock.
  int port_ = 0;
  std::thread thread_;
};

TEST_F(PostPagesTest, AnEmbedFetchesItsThumbnailOnce) {
  Thumbs thumbs;
  // Points thumbnail requests at the local server, so the test needs no outside network. It is set
  // before Start.
  thumbs_ = stor::post::ThumbSource{thumbs.base(), nullptr};
  Start();
  const std::string id = stor::NewID().String();
  ASSERT_EQ(Save(id, {{"embed_url", "https://youtu.be/dQw4w9WgXcQ"}})->status, 302);
  auto p = Fetch(id);
  EXPECT_EQ(p.EmbedKey, "dQw4w9WgXcQ");
  EXPECT_TRUE(p.Img.HasImg());
  // 120 is the width of the picture Thumbs serves, which shows that the stored picture came from
  // there.
  EXPECT_EQ(p.Img.X, 120);
  EXPECT_EQ(thumbs.asked(), 1);
  ASSERT_EQ(Save(id, {{"embed_url", "https://youtu.be/dQw4w9WgXcQ"}})->status, 302);
  // The second save repeats the same address. The count staying at 1 shows that a post which
  // already has its thumbnail does not ask for it again.
  EXPECT_EQ(thumbs.asked(), 1);
}

TEST_F(PostPagesTest, MultiUploadStoresInOrderUntilTheFirstFailure) {
  testutil::LogCapture log;
  SetUpLimitMB(1);
  Start();
  // The names probe how the post's name is derived: only the last extension is dropped, whatever
  // its case. "second.JPG" gives "second" and "third.png.jpg" gives "third.png".
  auto ok = Post("/admin/post/upload/", {FilePart("data", JPEG(200, 150), "first.jpg"),
                                         FilePart("data", JPEG(150, 200), "second.JPG"),
                                         FilePart("data", JPEG(100, 100), "third.png.jpg")});
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->status, 302) << ok->body;
  EXPECT_EQ(ok->get_header_value("Location"), "/admin/post/list/?saved");
  EXPECT_TRUE(log.Contains("msg=\"post multi-upload\""));
  auto posts = stor::post::FetchList(*db_);
  ASSERT_TRUE(posts);
  ASSERT_EQ(posts->size(), 3u);
  std::map<std::string, const stor::post::Post*> by_stem;
  for (const auto& p : *posts) {
    // Each name ends in a hyphen and the first five characters of the post's ID in lower case.
    // Cutting that suffix off leaves the stem of the uploaded file's name.
    const std::string lower = "-" + util::ToLower(p.ID.String().substr(0, 5));
    ASSERT_TRUE(p.Name.ends_with(lower)) << p.Name;
    // The map points into *posts, so it may only be used until posts is fetched again further
    // down.
    by_stem[p.Name.substr(0, p.Name.size() - lower.size())] = &p;
    EXPECT_FALSE(p.Pub.IsSet());
    EXPECT_TRUE(p.Img.HasImg());
  }
  // The counts are asserted first because indexing a missing key would insert a null pointer,
  // which the checks below would then follow.
  ASSERT_EQ(by_stem.count("first"), 1u);
  ASSERT_EQ(by_stem.count("second"), 1u);
  ASSERT_EQ(by_stem.count("third.png"), 1u);
  EXPECT_EQ(by_stem["second"]->Img.X, 150);
  // Stored in form order.
  EXPECT_FALSE(by_stem["second"]->Create.Before(by_stem["first"]->Create));
  // Asking that the later file is not before the earlier one allows equal times, as two posts may
  // be stored within the same tick of the clock.
  EXPECT_FALSE(by_stem["third.png"]->Create.Before(by_stem["second"]->Create));

  // The second file is too large: the first stays, the third is never stored.
  const std::string big(1'000'001, 'x');
  auto failed = Post("/admin/post/upload/", {FilePart("data", JPEG(64, 64), "one.jpg"),
                                             FilePart("data", big, "two.jpg"),
                                             FilePart("data", JPEG(64, 64), "three.jpg")});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 400);
  // The limit of 1 MB is 1,000,000 bytes and the file is one byte over. Rounded, both read 1.00
  // MB, so only the byte count in the message shows the difference.
  EXPECT_EQ(failed->body, "(two.jpg) size exceeds limit: 1.00 MB (1000001 bytes)\n");
  posts = stor::post::FetchList(*db_);
  ASSERT_TRUE(posts);
  // Three posts from the first upload and "one" from this one make 4.
  EXPECT_EQ(posts->size(), 4u);
  int ones = 0;
  for (const auto& p : *posts) {
    EXPECT_FALSE(p.Name.starts_with("two-") || p.Name.starts_with("three-")) << p.Name;
    ones += p.Name.starts_with("one-");
  }
  EXPECT_EQ(ones, 1);

  // A file that is not a picture fails in its conversion; those before it stay.
  auto broken = Post("/admin/post/upload/", {FilePart("data", JPEG(64, 64), "four.jpg"),
                                             FilePart("data", "not a picture", "five.jpg"),
                                             FilePart("data", JPEG(64, 64), "six.jpg")});
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 400) << "the owner's mistake, not ours";
  posts = stor::post::FetchList(*db_);
  ASSERT_TRUE(posts);
  // The 4 from before and "four" make 5; "five" failed and "six" was not reached.
  EXPECT_EQ(posts->size(), 5u);
  for (const auto& p : *posts) EXPECT_FALSE(p.Name.starts_with("six-")) << p.Name;
}

TEST_F(PostPagesTest, ErrorAnswers) {
  testutil::LogCapture quiet;
  SetUpLimitMB(1);
  Start();
  // Unless a row overrides it, every save below uses this ID, so the single lookup at the end
  // covers them all.
  const std::string id = stor::NewID().String();
  const std::string missing = stor::NewID().String();
  // Returns a request to be run later by ExpectErrors. The inner lambda copies its arguments,
  // because by then the parameters of this call no longer exist.
  auto save = [&](std::map<std::string, std::string> change, httplib::MultipartFormDataItems extra = {}) {
    return [this, change, extra, id] { return Save(id, change, extra); };
  };
  // The missing ID is well formed but not stored: in an address it gives 404, while as a tag in
  // the form it is a bad value and gives 400. Each bad row keeps its other fields valid so that
  // the fault under test is the one reported; the position Y row fills scale, angle, trans and
  // posx with numbers for that reason, and shows that an empty field is not taken as 0.
  ExpectErrors({
      {"view of a malformed ID", [&] { return Get("/admin/post/view/nope/"); }, 400, "id: "},
      {"view of a missing post", [&] { return Get("/admin/post/view/" + missing + "/"); }, 404, "id "},
      {"edit of a missing post", [&] { return Get("/admin/post/edit/" + missing + "/"); }, 404, "id "},
      {"delete of a missing post", [&] { return Post("/admin/post/delete/" + missing + "/", {}); }, 404, "id "},
      {"save without an ID", save({{"id", ""}}), 400, "id: "},
      {"unknown embed address", save({{"embed_url", "https://video.example/v/1"}}), 400, ""},
      {"unknown aspect", save({{"embed_ratio", "5:4"}}), 400, ""},
      {"unknown rating", save({{"rating", "spicy"}}), 400, "could not parse rating `spicy` as a number: "},
      {"unknown preview variant", save({{"thumb_var", "9"}}), 400, "not a valid image variant: 9"},
      {"malformed watermark ID", save({{"water_id", "nope"}}), 400, ""},
      {"malformed feed ID", save({{"feed_id", "nope"}}), 400, ""},
      {"unknown tag", save({}, {Field("tags", missing)}), 400, "id " + missing + ": "},
      {"malformed publication time", save({{"published_valid", "on"}, {"published", "2024-13-01T10:00"}}), 400,
       "could not convert published to datetime: "},
      {"scale not a number", save({{"water_override", "on"}, {"scale", "big"}}), 400,
       "issue parsing scale as a number: "},
      {"position Y not a number", save({{"water_override", "on"}, {"scale", "50"}, {"angle", "0"}, {"trans", "0"}, {"posx", "0"}, {"posy", ""}}), 400,
       "issue parsing position Y as a number: "},
      {"picture over the limit", save({}, {FilePart("img_data", std::string(1'000'001, 'a'), "big.jpg")}), 400,
       "img_data size exceeds the 1.00 MB (1000000 bytes) limit: 1.00 MB (1000001 bytes)"},
      {"picture that does not decode", save({}, {FilePart("img_data", "not a picture", "bad.jpg")}), 400,
       "error while inputting img_data: "},
      {"sound that does not decode", save({}, {FilePart("av_data", "x", "a.mp3")}), 400,
       "error while inputting av_data: "},
      {"a blank name", save({{"name", "  "}}), 400, "post validation errors:\n\t[post.name]: missing post name\n"},
      {"GET of the save", [&] { return Get("/admin/post/save/"); }, 405, ""},
      {"list in an unknown state", [&] { return Get("/admin/post/list/?state=gone"); }, 400,
       "unknown post state: gone"},
      {"list page 0", [&] { return Get("/admin/post/list/?page=0"); }, 400, "page: want a whole number from 1 on"},
      {"list page not a number", [&] { return Get("/admin/post/list/?page=two"); }, 400, "page: "},
      {"list of a malformed feed", [&] { return Get("/admin/post/list/?feed=nope"); }, 400, "feed: "},
      {"list of a malformed tag", [&] { return Get("/admin/post/list/?tag=nope"); }, 400, "tag: "},
  });
  // None of them stored the post.
  EXPECT_FALSE(stor::post::FetchByID(*db_, stor::ID(id)));
}

TEST_F(PostPagesTest, AnInvalidPlacementIsAValidationReport) {
  testutil::LogCapture quiet;
  Start();
  const std::string id = stor::NewID().String();
  // Every placement field parses as a number, so the save gets past the errors tested in
  // ErrorAnswers. The range check then refuses it: 0 lies just outside the allowed "> 0 and <=
  // 300".
  auto res = Save(id, {{"water_override", "on"}, {"scale", "0"}, {"angle", "0"}, {"trans", "0"}, {"posx", "0"},
                       {"posy", "0"}},
                  {FilePart("img_data", JPEG(64, 48), "a.jpg")});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_TRUE(Has(res->body, "watermark scale must be > 0 and <= 300; got 0")) << res->body;
  EXPECT_FALSE(stor::post::FetchByID(*db_, stor::ID(id)));
}

// A browser's form that cannot be saved comes back as the edit page with
// every typed value and the faulty fields marked; nothing is stored.
TEST_F(PostPagesTest, AMistakeIsAnsweredOnTheFormWithWhatWasTyped) {
  testutil::LogCapture quiet;
  Start();
  // The Accept header is what tells a browser from other clients. The same kinds of mistake sent
  // without it are covered by ErrorAnswers.
  const httplib::Headers browser = {{"Accept", "text/html,application/xhtml+xml,*/*;q=0.8"}};
  struct Case {
    const char* name;
    std::map<std::string, std::string> change;
    httplib::MultipartFormDataItems extra;
    std::string field;  // the marked field
    std::string kept;   // a typed value the page must show again
  };
  // The blank name row has markup in its body to show that typed text comes back escaped. The
  // broken time must return as typed though it has no valid date, since month 13 does not exist. A
  // chosen file cannot be filled in again, so the picture row looks for its warning text instead.
  const std::vector<Case> cases = {
      {"blank name", {{"name", " "}, {"body", "Body & <soul>"}}, {}, "name", "Body &amp; &lt;soul&gt;"},
      {"broken time", {{"published_valid", "on"}, {"published", "2024-13-01T10:00"}, {"name", "Kept name"}}, {},
       "published", "2024-13-01T10:00"},
      {"sound renamed as a picture", {{"name", "Sound"}, {"cw", "loud"}}, {FilePart("img_data", "ID3 not a picture", "song.jpg")},
       "img_data", "loud"},
      {"unknown video address", {{"embed_url", "https://video.example/v/1"}}, {}, "embed_url", "https://video.example/v/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = stor::NewID().String();
    // Calls Post directly, because Save has no parameter for headers.
    auto res = Post("/admin/post/save/", Form(id, c.change, c.extra), browser);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_TRUE(res->get_header_value("Content-Type").starts_with("text/html")) << res->body;
    EXPECT_TRUE(Has(res->body, "<form method=\"post\" action=\"/admin/post/save/\"")) << res->body;
    // Two marks are expected for each faulty field. For "name" they are an element with the id
    // "name-fault" and a link to "#name".
    EXPECT_TRUE(Has(res->body, "id=\"" + c.field + "-fault\"")) << res->body;
    EXPECT_TRUE(Has(res->body, "href=\"#" + c.field + "\"")) << res->body;
    EXPECT_TRUE(Has(res->body, c.kept)) << res->body;
    EXPECT_TRUE(Has(res->body, "value=\"" + id + "\"")) << "the same post is saved next time";
    EXPECT_FALSE(Has(res->body, "/admin/post/delete/")) << "an unsaved post has nothing to delete";
    EXPECT_FALSE(stor::post::FetchByID(*db_, stor::ID(id)));
  }
}

// Every other error of the console is a page of the console for a browser,
// and stays plain text for other clients.
TEST_F(PostPagesTest, ErrorPagesUseTheConsolesLayoutForABrowser) {
  testutil::LogCapture quiet;
  Start();
  const std::string missing = stor::NewID().String();
  auto page = Get("/admin/post/view/" + missing + "/", {{"Accept", "text/html"}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 404);
  EXPECT_TRUE(Has(page->body, "<h2>Not found</h2>")) << page->body;
  EXPECT_TRUE(Has(page->body, "<nav>")) << page->body;
  EXPECT_TRUE(Has(page->body, "id " + missing)) << page->body;
  auto plain = Get("/admin/post/view/" + missing + "/");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 404);
  EXPECT_TRUE(plain->get_header_value("Content-Type").starts_with("text/plain"));
  // Not a single angle bracket may appear, so no part of the HTML layout has slipped into the
  // plain answer.
  EXPECT_FALSE(Has(plain->body, "<"));
}

// The list labels drafts and scheduled posts, and pages through a filter
// with links that keep it.
TEST_F(PostPagesTest, ListLabelsStatesAndPagesThroughAFilter) {
  Start();
  std::int64_t now = 0;
  // Takes the time from SQLite's clock, in seconds. The two dated posts lie 86400 seconds, one
  // day, to either side of it, so a slow run cannot move them across the present.
  ASSERT_TRUE(db_->QueryRow("SELECT unixepoch()").Scan(now));
  {
    // All 52 posts are written in one transaction, which is committed and out of scope before the
    // first request. The fifty get no Pub value, and that is what makes them drafts.
    auto tx = db_->Begin();
    ASSERT_TRUE(tx);
    // 50 drafts named "fox & hound <n>", one scheduled post, one published.
    for (int i = 0; i < 50; ++i) {
      stor::post::Post p;
      p.ID = stor::NewID();
      p.Name = "fox & hound " + std::to_string(i);
      ASSERT_TRUE(p.Save(*tx));
    }
    for (auto [name, at] : {std::pair{"Later", now + 86400}, {"Earlier", now - 86400}}) {
      stor::post::Post p;
      p.ID = stor::NewID();
      p.Name = name;
      p.Pub = stor::NullTime{stor::Time::FromUnix(at), true};
      ASSERT_TRUE(p.Save(*tx));
    }
    ASSERT_TRUE(tx->Commit());
  }
  auto first = Get("/admin/post/list/");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  // 50 drafts and 2 dated posts make 52. Since 52 fit on two pages and the 50 filtered drafts
  // below still need two, a page holds between 26 and 49 posts.
  EXPECT_TRUE(Has(first->body, "52 posts &middot; page 1 of 2")) << first->body;
  EXPECT_TRUE(Has(first->body, "<span class=\"pill scheduled\">Scheduled</span>"));
  EXPECT_TRUE(Has(first->body, "<p class=\"pill\">Draft</p>"));
  EXPECT_TRUE(Has(first->body, "href=\"/admin/post/list/?page=2\" rel=\"next\""));
  EXPECT_FALSE(Has(first->body, "rel=\"prev\""));
  // Newest first: the scheduled post leads, the published one is last.
  EXPECT_TRUE(Has(first->body, ">Later</a>"));
  EXPECT_FALSE(Has(first->body, ">Earlier</a>"));
  auto second = Get("/admin/post/list/?page=2");
  ASSERT_TRUE(second);
  EXPECT_TRUE(Has(second->body, ">Earlier</a>"));
  // The link back to page 1 is the bare list address, without page=1.
  EXPECT_TRUE(Has(second->body, "href=\"/admin/post/list/\" rel=\"prev\""));

  // In the query %20 is a space and %26 an ampersand, which would end the value of q if left bare.
  // The capital F must still find "fox", so the search ignores case.
  auto drafts = Get("/admin/post/list/?q=Fox%20%26%20hound&state=draft&page=2");
  ASSERT_TRUE(drafts);
  EXPECT_EQ(drafts->status, 200);
  EXPECT_TRUE(Has(drafts->body, "50 posts &middot; page 2 of 2")) << drafts->body;
  EXPECT_TRUE(Has(drafts->body, "value=\"Fox &amp; hound\""));
  EXPECT_TRUE(Has(drafts->body, "<option value=\"draft\" selected>"));
  // Two encodings meet in this link: the ampersand inside the search text stays %26 for the
  // address, while the one between the parameters is written &amp; for the HTML.
  EXPECT_TRUE(Has(drafts->body, "href=\"/admin/post/list/?q=Fox%20%26%20hound&amp;state=draft\" rel=\"prev\""))
      << drafts->body;
  EXPECT_FALSE(Has(drafts->body, ">Later</a>"));

  auto none = Get("/admin/post/list/?q=badger");
  ASSERT_TRUE(none);
  // A filter without matches has its own message and a way out of it, unlike the "No posts yet!"
  // of an empty store.
  EXPECT_TRUE(Has(none->body, "No post matches."));
  EXPECT_TRUE(Has(none->body, "Show all"));
}

}  // namespace
}  // namespace web
