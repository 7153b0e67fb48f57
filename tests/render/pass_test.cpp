// Publishing passes over a real database with the built-in theme: the tree
// a full pass writes, cleaning, incremental passes, failures of items and
// of whole passes, the page and RSS writers, and scheduled publication.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "render/fixture.h"
#include "render/failures.h"
#include "render/filepath.h"
#include "render/manifest.h"
#include "render/page.h"
#include "render/renderer.h"
#include "render/rss.h"
#include "render/scheduler.h"
#include "theme/theme.h"

namespace render {
namespace {

namespace fs = std::filesystem;
using stor::post::Post;

// Every file below root, relative to it, in byte order.
std::vector<std::string> Files(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Folders are left out, so an empty folder left behind does not show in this list. Tests that
    // care about folders ask fs::exists for them.
    if (!e.is_directory()) out.push_back(fs::relative(e.path(), root).string());
  }
  // The directory iterator gives no fixed order, so the names are sorted to compare equal with a
  // sorted list of expected ones.
  std::sort(out.begin(), out.end());
  return out;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Counts by stepping one character past the start of each match, so overlapping matches count too:
// "aa" is found twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto i = text.find(part); i != std::string::npos; i = text.find(part, i + 1)) ++n;
  return n;
}

// Fixture that holds one renderer for the length of a test. The renderer loads the site's settings
// when it is built, so a test that wants other settings hands them over with SetSite, and a test
// of a restart builds a second renderer beside this one.
class PassTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    LoadZebra();
    auto r = NewRenderer(*db_, theme_);
    ASSERT_TRUE(r) << r.error().text();
    renderer_ = std::move(*r);
  }

  // Runs one pass that has to succeed. A failed ASSERT returns from this helper only, not from the
  // calling test, so the test's later checks still run. Tests that expect a failure, read the log
  // or use another renderer call Website themselves.
  void Pass(const Options& opts) {
    testutil::LogCapture quiet;
    auto st = renderer_->Website(opts);
    ASSERT_TRUE(st) << st.error().text();
  }

  // Takes a path without a leading slash. It reads below dest_, which does not follow SetSite:
  // after a test moves the destination, this still looks in the first one.
  std::string Page(const std::string& rel) { return testutil::ReadFile(dest_ + "/" + rel); }

  // Moves every item's modification time into the past.
  void AgeEverything() { ASSERT_TRUE(db_->Exec("UPDATE item SET mod = mod - 1000")); }

  // Kept between passes, so what one pass leaves in it, such as the failure LastFailure returns,
  // is there for the next.
  std::unique_ptr<Renderer> renderer_;
};

TEST_F(PassTest, FullPassWritesTheWholeSite) {
  // One item of each kind, joined to one another: the post carries a picture, a recording with a
  // track and a tag, and stands in the feed. The list of files and the logged counts below both
  // rest on this set.
  auto feed = SaveFeed("Art", "/art");
  auto tag = SaveTag("ink");
  auto post = SavePost("Cat on a mat", [&](Post& p) {
    AddPicture(p, 640, 480);
    AddAudioWithTrack(p);
    p.Link = "/cat";
    InFeed(p, feed);
    p.Tags = {tag};
    p.Pub = HoursAgo(1);
  });
  SaveFile("/robots.txt", "User-agent: *\n");
  const std::string pid = post.ID.String(), fid = feed.ID.String(), tid = tag.ID.String(), av = post.AV.ID.String();

  // Website is called directly here because Pass keeps a log capture of its own, and the messages
  // are checked at the end.
  testutil::LogCapture logs;
  ASSERT_TRUE(renderer_->Website({.Clean = true}));

  // The post and the feed each have a link of their own, so each is published twice: at that link
  // and below "-/" under its ID. The tag has no link and gets the second page only.
  std::vector<std::string> want = {
      "-/" + av + "-en-captions.vtt", "-/" + av + ".mp3",     "-/" + fid + "/index.html", "-/" + fid + ".rss",
      "-/" + pid + "/index.html",     "-/" + tid + "/index.html", "-/index.html",          "art/index.html",
      "cat/index.html",               "robots.txt",           "sitemap.xml",              "theme.css",
      "theme.js",                     "404.html",
  };
  // A picture is published as one file per link. Link paths start with a slash and Files gives
  // relative names, so the first character is dropped.
  for (const auto& l : post.Img.Links().Slice()) want.push_back(l->Path().substr(1));
  want.emplace_back(kManifestName);
  // The reservation against text and data mining is on by default.
  for (const char* f : {".htaccess", ".well-known/tdmrep.json", "_headers"}) want.emplace_back(f);
  std::sort(want.begin(), want.end());
  // The whole list is compared, so a file too many fails the test just as a missing one does.
  EXPECT_EQ(Files(dest_), want);

  EXPECT_EQ(Page("-/index.html"), "Nothing to see here!");
  EXPECT_EQ(Page("theme.css"), theme_.CSS);
  EXPECT_EQ(Page("theme.js"), theme_.JS);
  EXPECT_TRUE(Has(Page("404.html"), "<h1>Page not found</h1>"));
  EXPECT_TRUE(Has(Page("cat/index.html"), "Cat on a mat"));
  EXPECT_TRUE(Has(Page("art/index.html"), "Cat on a mat"));
  EXPECT_TRUE(Has(Page("-/" + tid + "/index.html"), "Cat on a mat"));
  EXPECT_TRUE(Has(Page("-/" + fid + ".rss"), "<title>Cat on a mat</title>"));
  // The stored file holds only the first line. The pass adds a blank line and the address of the
  // sitemap when it publishes it.
  EXPECT_EQ(Page("robots.txt"), "User-agent: *\n\nSitemap: https://art.example/sitemap.xml\n");

  EXPECT_TRUE(logs.Contains("msg=Rendering... dest=" + dest_ + " opts.clean=true")) << logs.text();
  // The counts are of items, not of files: the feed fills two pages and an RSS document here, yet
  // counts once.
  EXPECT_TRUE(logs.Contains("msg=\"Rendered items\" av=1 feed=1 file=1 img=1 post=1 tag=1 track=1")) << logs.text();
}

// The destination may hold what others put there: before it was chosen,
// beside the site, and inside the site's own folders. Cleaning takes only
// what the site's passes wrote, also after a restart.
TEST_F(PassTest, CleaningRemovesDeletedItemsAndNothingElse) {
  // These files are there before the first pass, at the root, in a folder of their own and in the
  // folder the site uses for pages named by ID. create_directories also makes the parents that do
  // not exist yet.
  for (const char* foreign : {"canary.txt", "otherapp/important.dat", "-/readme.txt"}) {
    fs::create_directories(fs::path(dest_ + "/" + foreign).parent_path());
    testutil::WriteFile(dest_ + "/" + foreign, "not the site's");
  }
  auto kept = SavePost("Kept", [&](Post& p) { AddPicture(p, 400, 300); });
  auto gone = SavePost("Gone", [&](Post& p) {
    AddPicture(p, 400, 300);
    p.Link = "/gone/page";
  });
  auto commented = SavePost("Commented");
  auto later = SavePost("Later");
  Pass({.Clean = true});
  const std::string commented_dir = dest_ + "/-/" + commented.ID.String();
  ASSERT_TRUE(fs::exists(dest_ + "/gone/page/index.html"));
  // These two are added after a pass, in folders the site already uses. Standing in such a folder
  // must not make a file count as the site's.
  testutil::WriteFile(dest_ + "/-/hand-made.html", "mine");
  testutil::WriteFile(commented_dir + "/comment.txt", "mine");

  ASSERT_TRUE(gone.Delete(*db_));
  ASSERT_TRUE(commented.Delete(*db_));
  // Cleaning is combined with Since. The files of the deleted posts must go, and those of the kept
  // post must stay whether or not this pass writes them again.
  Pass({.Since = stor::Time::Now(), .Clean = true});
  for (const auto& f : Files(dest_)) {
    EXPECT_FALSE(Has(f, gone.ID.String()) || Has(f, gone.Img.ID.String())) << f;
  }
  // Files lists no folders, so the emptied ones are checked here. The link was /gone/page, so the
  // parent folder has to go along with the page's own.
  EXPECT_FALSE(fs::exists(dest_ + "/-/" + gone.ID.String()));
  EXPECT_FALSE(fs::exists(dest_ + "/gone"));
  EXPECT_FALSE(fs::exists(commented_dir + "/index.html"));
  EXPECT_EQ(testutil::ReadFile(commented_dir + "/comment.txt"), "mine") << "the folder stays for what it holds";
  for (const char* foreign : {"canary.txt", "otherapp/important.dat", "-/readme.txt"}) {
    EXPECT_EQ(testutil::ReadFile(dest_ + "/" + foreign), "not the site's") << foreign;
  }
  EXPECT_EQ(testutil::ReadFile(dest_ + "/-/hand-made.html"), "mine");
  EXPECT_TRUE(fs::exists(dest_ + "/-/" + kept.ID.String() + "/index.html"));
  EXPECT_TRUE(fs::exists(FilePath(dest_, *kept.Img.Small())));

  // A new renderer, as after a restart, knows what the earlier ones wrote.
  auto restarted = NewRenderer(*db_, theme_);
  ASSERT_TRUE(restarted) << restarted.error().text();
  ASSERT_TRUE(later.Delete(*db_));
  // The earlier pass already removed index.html from this folder, and now the last foreign file
  // goes too. The next pass finds no page of its own there, yet must still know the folder as the
  // site's to remove it.
  fs::remove(commented_dir + "/comment.txt");
  testutil::LogCapture quiet;
  ASSERT_TRUE((*restarted)->Website({.Since = stor::Time::Now(), .Clean = true}));
  EXPECT_FALSE(fs::exists(dest_ + "/-/" + later.ID.String()));
  EXPECT_FALSE(fs::exists(commented_dir)) << "empty now, it goes";
  EXPECT_EQ(testutil::ReadFile(dest_ + "/canary.txt"), "not the site's");
}

// A site published before the passes kept their list: what no pass of this
// version wrote is unknown, and nothing unknown is removed.
TEST_F(PassTest, WithoutAListNothingUnknownIsRemoved) {
  auto post = SavePost("Old");
  Pass({.Clean = true});
  const std::string page = dest_ + "/-/" + post.ID.String() + "/index.html";
  // remove returns false when there was no such file, so this also proves that the first pass
  // wrote a list.
  ASSERT_TRUE(fs::remove(dest_ + "/" + std::string(kManifestName)));
  ASSERT_TRUE(post.Delete(*db_));

  // The first renderer wrote the page itself, so a new one is used, which has only the destination
  // folder and the database to go by.
  auto fresh = NewRenderer(*db_, theme_);
  ASSERT_TRUE(fresh) << fresh.error().text();
  testutil::LogCapture quiet;
  ASSERT_TRUE((*fresh)->Website({.Clean = true}));
  EXPECT_TRUE(fs::exists(page));
  // The list is written again, with what this pass wrote.
  const std::string list = testutil::ReadFile(dest_ + "/" + std::string(kManifestName));
  // The line breaks on both sides make this match a whole line, so a longer path that merely
  // contains theme.css does not count.
  EXPECT_TRUE(Has(list, "\ntheme.css\n")) << list;
  EXPECT_FALSE(Has(list, post.ID.String())) << list;
}

TEST_F(PassTest, CleaningTheDatabasesOwnFolderKeepsTheDatabase) {
  auto post = SavePost("Kept", [&](Post& p) { AddPicture(p, 400, 300); });
  // Settings the console would refuse, as an older database may hold them.
  auto site = site_;
  // The destination becomes the folder that holds the database, so the pass writes and cleans
  // right beside it.
  site.DestPath = dir_.path();
  renderer_->SetSite(site);
  const std::string db_file = db_->Path();
  testutil::WriteFile(dir_ / "backup-2026-01-01.db", "an older copy");
  testutil::WriteFile(dir_ / "stray.txt", "x");
  Pass({.Clean = true});
  EXPECT_TRUE(fs::exists(db_file));
  EXPECT_TRUE(fs::exists(dir_ / "backup-2026-01-01.db"));
  EXPECT_TRUE(fs::exists(dir_ / "stray.txt"));
  EXPECT_TRUE(fs::exists(dir_ / ("-/" + post.ID.String() + "/index.html")));
  // The database is whole and still in use.
  auto again = stor::post::FetchByID(*db_, post.ID);
  // Both checks are needed. A file that exists may be damaged, and on POSIX systems a deleted file
  // can still be read through a connection that was already open, so reading alone would not show
  // that it is gone.
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->Name, "Kept");
}

TEST_F(PassTest, IncrementalPassesRenderTheModifiedOrElseEverythingAndNeverClean) {
  auto changed = SavePost("Changed");
  auto quiet = SavePost("Quiet");
  Pass({.Clean = true});
  const std::string changed_page = dest_ + "/-/" + changed.ID.String() + "/index.html";
  const std::string quiet_page = dest_ + "/-/" + quiet.ID.String() + "/index.html";
  // With the pages gone from disk, a page that exists after the next pass must have been written
  // by that pass.
  fs::remove(changed_page);
  fs::remove(quiet_page);
  testutil::WriteFile(dest_ + "/hand-made.html", "mine");
  // Modification times are moved well back, so that items saved within the same second as since do
  // not count as modified.
  AgeEverything();

  // Taken before the save, so that the new modification time does not lie before it.
  const stor::Time since = stor::Time::Now();
  changed.Name = "Changed again";
  InTx([&](stor::Tx& tx) { return changed.Save(tx); });
  Pass({.Since = since});
  EXPECT_TRUE(Has(testutil::ReadFile(changed_page), "Changed again"));
  EXPECT_FALSE(fs::exists(quiet_page)) << "an item modified before Since is left alone";

  // Nothing modified since: every item is rendered.
  Pass({.Since = stor::Time::FromUnix(since.Unix() + 3600)});
  EXPECT_TRUE(Has(testutil::ReadFile(quiet_page), "Quiet"));
  EXPECT_EQ(testutil::ReadFile(dest_ + "/hand-made.html"), "mine");
  EXPECT_TRUE(fs::exists(dest_ + "/-/index.html")) << "written by the full pass";
}

TEST_F(PassTest, BadInputKeepsWhatWasPublished) {
  auto post = SavePost("Kept", [&](Post& p) { AddPicture(p, 400, 300); });
  Pass({.Clean = true});
  const std::string variant = FilePath(dest_, *post.Img.Small());
  const std::string before = testutil::ReadFile(variant);
  // If the variant were empty, the comparisons below would prove little.
  ASSERT_FALSE(before.empty());

  // A stored picture that no longer decodes: the pass fails with the
  // writer's message and the published variant stays as it was.
  AgeEverything();
  // The time is set five seconds ahead so that the picture counts as modified after the Since
  // taken next. If nothing did, the pass would fall back to rendering every item.
  ASSERT_TRUE(db_->Exec("UPDATE img SET data = 'not a picture', mod = unixepoch() + 5 WHERE id = ?", {post.Img.ID}));
  {
    testutil::LogCapture quiet;
    auto st = renderer_->Website({.Since = stor::Time::Now()});
    ASSERT_FALSE(st);
    EXPECT_TRUE(Has(st.error().text(), "error decoding image to render: ")) << st.error().text();
  }
  EXPECT_EQ(testutil::ReadFile(variant), before);

  // A destination that cannot be made (a file is in the way): the pass
  // fails with the Part's message, nothing is written, nothing crashes.
  testutil::WriteFile(dir_ / "blocked", "x");
  auto site = site_;
  // "blocked" is a regular file, so no folder can be made below it.
  site.DestPath = dir_ / "blocked/www";
  renderer_->SetSite(site);
  testutil::LogCapture quiet;
  auto st = renderer_->Website({.Clean = true});
  ASSERT_FALSE(st);
  EXPECT_TRUE(Has(st.error().text(), "could not create site destination directory")) << st.error().text();
  EXPECT_EQ(testutil::ReadFile(variant), before);
}

TEST_F(PassTest, AFailingItemIsReportedAndThePassGoesOn) {
  auto feed = SaveFeed("Art", "");
  auto post = SavePost("Later in the list", [&](Post& p) {
    InFeed(p, feed);
    p.Pub = HoursAgo(1);
  });
  // A folder where the document goes cannot be replaced by a file.
  fs::create_directories(dest_ + "/-/" + feed.ID.String() + ".rss/x");

  testutil::LogCapture log;
  // With neither Since nor Clean set, the pass goes over all items and removes nothing.
  util::Status st = renderer_->Website({});
  ASSERT_FALSE(st);
  const std::string rss = "/-/" + feed.ID.String() + ".rss";
  // A single failure names its item and the cause, while several are introduced by their number,
  // as in the test of unsound links. The cause is a failed rename: the document is written under
  // another name first and then moved into place.
  EXPECT_EQ(st.error().text(), "site link render failed: could not publish feed \"Art\" (" + feed.ID.String() +
                                   "): rename " + dest_ + rss + ": Is a directory");
  EXPECT_TRUE(log.Contains("msg=\"failed to publish item\" feed-item.id=" + feed.ID.String())) << log.text();
  EXPECT_TRUE(fs::exists(dest_ + "/-/" + feed.ID.String() + "/index.html")) << "the feed page comes first";
  EXPECT_TRUE(fs::exists(dest_ + "/-/" + post.ID.String() + "/index.html")) << "the next item is published";
  // The console shows it without the machine's paths.
  EXPECT_EQ(renderer_->LastFailure(), "site link render failed: could not publish feed \"Art\" (" + feed.ID.String() +
                                          "): rename " + rss + ": Is a directory");

  // Once the obstacle is gone, a pass that succeeds must also clear the failure kept from the one
  // before.
  fs::remove_all(dest_ + rss);
  Pass({});
  EXPECT_EQ(renderer_->LastFailure(), std::nullopt);
}

TEST_F(PassTest, UnsoundStoredLinksAreNotPublished) {
  auto kept = SavePost("Kept", [&](Post& p) { p.Link = "/kept/"; });
  // Links stored before the rules, which the records refuse now: a file
  // over the theme's style sheet, one below it (which would stop every
  // pass), a page in the space of pages named by ID, and a script.
  ASSERT_TRUE(db_->Exec("INSERT INTO file (id, link, data) VALUES ('FILEAAAAAAAAAAA', '/theme.css', 'evil'), "
                        "('FILEBBBBBBBBBBB', '/theme.css/x', 'evil')"));
  ASSERT_TRUE(db_->Exec("INSERT INTO post (id, name, link) VALUES ('POSTAAAAAAAAAAA', 'Squatter', '/-/'), "
                        "('POSTBBBBBBBBBBB', 'Script', 'javascript:alert(1)//')"));
  {
    testutil::LogCapture quiet;
    auto st = renderer_->Website({.Clean = true});
    ASSERT_FALSE(st);
    // rfind with position 0 looks at the start only, so this asks whether the message begins with
    // the text.
    EXPECT_EQ(st.error().text().rfind("site link render failed: could not publish 4 items: ", 0), 0u) << st.error().text();
    for (const char* id : {"FILEAAAAAAAAAAA", "FILEBBBBBBBBBBB", "POSTAAAAAAAAAAA", "POSTBBBBBBBBBBB"}) {
      EXPECT_TRUE(Has(st.error().text(), id)) << id;
    }
  }
  EXPECT_EQ(testutil::ReadFile(dest_ + "/theme.css"), std::string(theme_.CSS));
  // The link /-/ would put the post's page at this very path, so the text shows that the
  // placeholder page was not overwritten.
  EXPECT_EQ(testutil::ReadFile(dest_ + "/-/index.html"), "Nothing to see here!");
  // Their pages at their IDs are published, and nothing points at the
  // unsound links.
  EXPECT_TRUE(fs::exists(dest_ + "/-/POSTBBBBBBBBBBB/index.html"));
  EXPECT_TRUE(Has(Page("kept/index.html"), "Kept"));
  for (const auto& f : Files(dest_)) EXPECT_FALSE(Has(testutil::ReadFile(dest_ + "/" + f), "javascript:")) << f;
}

TEST(ForOwner, LeavesOutTheMachinesPaths) {
  struct Case {
    const char* name;
    const char* text;
    const char* dest;
    const char* want;
  } cases[] = {
      {"1 file paths become site paths", "rename /srv/www/-/X.rss: Is a directory", "/srv/www",
       "rename /-/X.rss: Is a directory"},
      {"2 the folder itself", "mkdir /srv/www: Permission denied", "/srv/www",
       "mkdir the destination folder: Permission denied"},
      {"3 a folder above it", "could not create site destination directory: mkdir /srv: Permission denied",
       "/srv/www/site", "could not create site destination directory: mkdir a folder above the destination folder: "
                        "Permission denied"},
      {"4 a longer name is another path", "open /srv/www2/a: x", "/srv/www", "open /srv/www2/a: x"},
      {"5 relative destination", "write out/a/index.html: No space left on device", "out",
       "write /a/index.html: No space left on device"},
      {"6 a relative name inside a path", "open /x/out/a: y", "out", "open /x/out/a: y"},
      {"7 several", "problem making directory /d/a: mkdir /d/a: File exists", "/d",
       "problem making directory /a: mkdir /a: File exists"},
  };
  for (const auto& c : cases) EXPECT_EQ(ForOwner(c.text, c.dest), c.want) << c.name;
}

TEST_F(PassTest, FeedTagAndRSSShowOnlyPublishedPosts) {
  // The last argument is the feed's RSS limit: two entries, while three of the posts below are
  // published.
  auto feed = SaveFeed("Art", "/art", 2);
  auto tag = SaveTag("ink");
  auto in_feed = [&](const std::string& name, stor::NullTime pub) {
    return SavePost(name, [&](Post& p) {
      InFeed(p, feed);
      p.Tags = {tag};
      p.Pub = pub;
    });
  };
  // Saved from oldest to newest, so the newest-first order expected in the RSS document cannot
  // simply be the order of saving.
  in_feed("Oldest", HoursAgo(3));
  in_feed("Middle", HoursAgo(2));
  in_feed("Newest", HoursAgo(1));
  // A time one hour ahead makes a scheduled post, and a NullTime without a value makes a draft.
  // Neither may show up.
  in_feed("Scheduled", stor::NullTime{stor::Time::FromUnix(stor::Time::Now().Unix() + 3600), true});
  in_feed("Draft", stor::NullTime{});

  // The writers are called directly with this environment, so the files come from them alone and
  // not from a pass.
  Env env = MakeEnv();
  auto feed_item = stor::item::Feed(feed.ID, feed.Mod, feed.Link, feed.Name);
  const std::string rss_path = FilePath(dest_, *feed_item.RSS());
  ASSERT_TRUE(WriteRSS(env, *feed_item.RSS()));
  std::string rss = testutil::ReadFile(rss_path);
  EXPECT_EQ(Count(rss, "<item>"), 2u) << rss;
  EXPECT_LT(rss.find("<title>Newest</title>"), rss.find("<title>Middle</title>"));
  EXPECT_FALSE(Has(rss, "Oldest"));

  // The console refuses a limit of 0; stored, it means no limit.
  ASSERT_TRUE(db_->Exec("UPDATE feed SET rss_lim = 0 WHERE id = ?", {feed.ID}));
  ASSERT_TRUE(WriteRSS(env, *feed_item.RSS()));
  rss = testutil::ReadFile(rss_path);
  // Without a limit the oldest post comes in, which makes three. The scheduled post and the draft
  // still do not count.
  EXPECT_EQ(Count(rss, "<item>"), 3u) << rss;

  auto tag_page = stor::item::Tag(tag.ID, tag.Mod, tag.Name).PermaLink();
  for (const auto& l : {feed_item.PermaLink(), tag_page}) {
    ASSERT_TRUE(WritePage(env, *l)) << l->Path();
    const std::string html = testutil::ReadFile(FilePath(dest_, *l));
    for (const char* shown : {"Oldest", "Middle", "Newest"}) EXPECT_TRUE(Has(html, shown)) << l->Path() << " " << shown;
    for (const char* hidden : {"Scheduled", "Draft"}) EXPECT_FALSE(Has(html, hidden)) << l->Path() << " " << hidden;
  }
}

TEST_F(PassTest, SettingsReplacedBetweenPassesTakeEffect) {
  SavePost("Hello");
  auto site = renderer_->Site();
  // The page is looked for directly below elsewhere, so the spare slashes at the end must not
  // change where the pass writes.
  site.DestPath = dir_ / "elsewhere//";
  renderer_->SetSite(site);
  Pass({.Clean = true});
  EXPECT_TRUE(fs::exists(dir_ / "elsewhere/-/index.html"));
  EXPECT_FALSE(fs::exists(dest_ + "/-/index.html"));
}

TEST_F(PassTest, NewRendererNeedsTheSettings) {
  // The fixture's own renderer was built before this, so only the new one meets the missing table.
  ASSERT_TRUE(db_->Exec("DROP TABLE site"));
  auto r = NewRenderer(*db_, theme_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text().rfind("failed to load site for new renderer: ", 0), 0u) << r.error().text();
}

TEST_F(PassTest, ScheduledPostAppearsWhenItsTimeComes) {
  auto feed = SaveFeed("Art", "/art");
  SavePost("Already out", [&](Post& p) {
    InFeed(p, feed);
    p.Pub = HoursAgo(1);
  });
  Pass({.Clean = true});
  const std::string rss_path = dest_ + "/-/" + feed.ID.String() + ".rss";

  testutil::LogCapture quiet;
  Scheduler scheduler(*renderer_, *db_);
  std::atomic<int> told = 0;  // the passes that published posts come due
  // Set before Start, so that no pass of the scheduler can go by uncounted.
  scheduler.OnPublished([&] { ++told; });
  scheduler.Start();  // nothing is scheduled yet: it waits to be told
  // Taken before the post is saved, so that the pass below counts the post as modified.
  const stor::Time saved = stor::Time::Now();
  auto soon = SavePost("Coming soon", [&](Post& p) {
    InFeed(p, feed);
    // Three seconds leave time for the pass and the two checks that the post is still hidden, and
    // keep the wait after them short.
    p.Pub = stor::NullTime{stor::Time::FromUnix(stor::Time::Now().Unix() + 3), true};
  });
  Pass({.Since = saved});  // the console's pass after the save
  // The post was saved after the scheduler had started, so the scheduler has to be told to look
  // for the next time again.
  scheduler.Reread();
  const std::string listed = "<loc>https://art.example/-/" + soon.ID.String() + "</loc>";
  EXPECT_FALSE(Has(testutil::ReadFile(rss_path), "Coming soon"));
  EXPECT_FALSE(Has(Page("sitemap.xml"), listed));

  bool shown = false;
  // Polls up to 100 times at 100 ms, about ten seconds for a post due in three, and stops as soon
  // as the RSS document, the feed's page and the sitemap all show it.
  for (int i = 0; i < 100 && !shown; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    shown = Has(testutil::ReadFile(rss_path), "Coming soon") && Has(Page("art/index.html"), "Coming soon") &&
            Has(Page("sitemap.xml"), listed);
  }
  // The files can be seen before the callback has run, so the count gets a wait of its own. It is
  // skipped when the post did not appear.
  for (int i = 0; i < 100 && shown && told == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Comes before told is read and before it goes out of scope. told is declared after the
  // scheduler, so it is destroyed first, while the callback holds a reference to it.
  scheduler.Stop();
  EXPECT_TRUE(shown);
  // The two passes the test ran itself are not counted, only the scheduler's.
  EXPECT_EQ(told, 1) << "told once, after the post came due";
}

}  // namespace
}  // namespace render
