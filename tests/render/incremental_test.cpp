// An incremental pass after a save leaves the destination exactly as a full
// pass would: every kind of save the console makes, on a small site of two
// feeds with tags, pictures and a post that shows another's media, is
// published incrementally into one folder and in full into another by a
// renderer with the same cache-busting value, and the two trees must match
// byte for byte. Each save is published both ways a pass learns what
// changed: told by the save, as the console does, and by modification
// times. A pass told what one save changed also writes nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "render/changes.h"
#include "render/fixture.h"
#include "render/renderer.h"
#include "render/scheduler.h"
#include "render/refs.h"
#include "theme/theme.h"
#include "util/context.h"
#include "util/reader.h"

namespace render {
namespace {

namespace fs = std::filesystem;
using stor::post::Post;

// Every file below root, relative to it, with its bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_directory()) continue;
    out[fs::relative(e.path(), root).string()] = testutil::ReadFile(e.path().string());
  }
  return out;
}

// The paths whose presence or bytes differ between two trees.
std::vector<std::string> Differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
  std::vector<std::string> out;
  for (const auto& [path, bytes] : a) {
    auto it = b.find(path);
    if (it == b.end()) out.push_back("only incremental: " + path);
    else if (it->second != bytes) out.push_back("differs: " + path);
  }
  for (const auto& [path, bytes] : b) {
    if (!a.contains(path)) out.push_back("only full: " + path);
  }
  return out;
}

// Every file below root with its inode: a pass writes each file under a
// temporary name and renames it into place, so a file it wrote has a new
// inode.
std::map<std::string, ino_t> Inodes(const std::string& root) {
  std::map<std::string, ino_t> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_directory()) continue;
    struct stat st {};
    if (::stat(e.path().c_str(), &st) == 0) out[fs::relative(e.path(), root).string()] = st.st_ino;
  }
  return out;
}

// The files of after that are new or were replaced since before.
std::set<std::string> Written(const std::map<std::string, ino_t>& before, const std::map<std::string, ino_t>& after) {
  std::set<std::string> out;
  for (const auto& [path, ino] : after) {
    auto it = before.find(path);
    if (it == before.end() || it->second != ino) out.insert(path);
  }
  return out;
}

class SaveTest;

// One save as the console makes it, and whether its pass cleans (deletions).
struct SaveCase {
  const char* name;
  bool clean;
  std::function<void(SaveTest&)> save;
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

// How the pass after a save learns what changed.
enum class Learns { Told, ByModTime };

class SaveTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    LoadZebra();

    art = SaveFeed("Art", "/art", 2);
    sketches = SaveFeed("Sketches", "");
    ink = SaveTag("ink");
    oil = SaveTag("oil");
    dawn = Add("Dawn", [&](Post& p) {
      AddPicture(p, 400, 300);
      InFeed(p, art);
      p.Tags = {ink};
      p.Pub = HoursAgo(5);
    });
    noon = Add("Noon", [&](Post& p) {
      InFeed(p, art);
      p.Link = "/noon";
      p.Tags = {ink, oil};
      p.Pub = HoursAgo(4);
    });
    dusk = Add("Dusk", [&](Post& p) {
      AddPicture(p, 400, 300);
      InFeed(p, art);
      p.Tags = {oil};
      p.Pub = HoursAgo(3);
    });
    Add("Unfinished", [&](Post& p) { InFeed(p, art); });
    study = Add("Study", [&](Post& p) {
      InFeed(p, sketches);
      p.Tags = {ink};
      p.Pub = HoursAgo(5);
    });
    Add("Second study", [&](Post& p) {
      InFeed(p, sketches);
      p.Pub = HoursAgo(4);
    });
    notes = Add("Notes", [&](Post& p) {
      p.Body = "Shows ![dusk](" + dusk.ID.String() + ") and links [noon](" + noon.ID.String() + ").";
      p.Pub = HoursAgo(2);
    });
    about = SaveFile("/about.html", "<p>About me</p>\n");
    robots = SaveFile("/robots.txt", "User-agent: *\nDisallow: /admin/\n");

    // Everything stored so far is older than the save, and its image
    // variants on disk are newer than the images.
    ASSERT_TRUE(db_->Exec("UPDATE item SET mod = mod - 1000"));
    auto r = NewRenderer(*db_, theme_);
    ASSERT_TRUE(r) << r.error().text();
    renderer_ = std::move(*r);
    Pass(*renderer_, {.Clean = true});
    TakeTold();
  }

  // The options of a pass that publishes the saves this thread made since
  // its last pass, learning of them as how says, from since.
  Options After(Learns how, const stor::Time& since, bool clean) {
    std::set<stor::ID> told = TakeTold();
    if (how == Learns::ByModTime) return {.Since = since, .Clean = clean};
    return {.Clean = clean, .Changed = std::move(told)};
  }

  static void Pass(Renderer& r, const Options& opts) {
    testutil::LogCapture quiet;
    auto st = r.Website(opts);
    ASSERT_TRUE(st) << st.error().text();
    r.Settle();  // the pages that follow a pass
  }

 public:
  using RenderTest::AddPicture;
  using RenderTest::db_;
  using RenderTest::dest_;
  using RenderTest::InFeed;
  using RenderTest::InTx;

  // A new feed, saved as the console saves one.
  stor::feed::Feed AddFeed(const std::string& name) {
    const stor::Time since = stor::Time::Now();
    stor::feed::Feed f = RenderTest::SaveFeed(name, "");
    Told(f.ID, since);
    return f;
  }

  // Notes what saving the record id from since on (or, since unset,
  // deleting it) changes, as the console reads it (after a save commits,
  // before a deletion), for this thread's next pass.
  void Told(const stor::ID& id, const stor::Time& since) {
    auto changed = Changed(*db_, id, since);
    ASSERT_TRUE(changed) << changed.error().text();
    std::lock_guard lock(told_mu_);
    told_[std::this_thread::get_id()].merge(*changed);
  }

  std::set<stor::ID> TakeTold() {
    std::lock_guard lock(told_mu_);
    return std::move(told_[std::this_thread::get_id()]);
  }

  // The console's save of a post: the record and its references, in one
  // transaction.
  void Commit(Post& p) {
    const stor::Time since = stor::Time::Now();
    InTx([&](stor::Tx& tx) -> util::Status {
      TRY(p.Save(tx));
      return render::SaveRefs(tx, p);
    });
    Told(p.ID, since);
  }

  void Commit(stor::feed::Feed& f) {
    const stor::Time since = stor::Time::Now();
    InTx([&](stor::Tx& tx) -> util::Status {
      TRY(f.Save(tx));
      return render::SaveRefs(tx, f);
    });
    Told(f.ID, since);
  }

  stor::file::File SaveFile(const std::string& link, const std::string& bytes) {
    const stor::Time since = stor::Time::Now();
    stor::file::File f = RenderTest::SaveFile(link, bytes);
    Told(f.ID, since);
    return f;
  }

  stor::water::Water SaveWater() {
    const stor::Time since = stor::Time::Now();
    stor::water::Water w = RenderTest::SaveWater();
    Told(w.ID, since);
    return w;
  }

  void Resave(stor::tag::Tag& t) {
    const stor::Time since = stor::Time::Now();
    InTx([&](stor::Tx& tx) { return t.Save(tx); });
    Told(t.ID, since);
  }

  Post Add(const std::string& name, const std::function<void(Post&)>& change) {
    Post p;
    p.ID = stor::NewID();
    p.Name = name;
    change(p);
    Commit(p);
    return Fetch(p.ID);
  }

  Post Fetch(const stor::ID& id) {
    auto p = stor::post::FetchByID(*db_, id);
    EXPECT_TRUE(p) << p.error().text();
    return p ? std::move(*p) : Post();
  }

  // The post as stored, changed and saved again.
  void Edit(const Post& post, const std::function<void(Post&)>& change) {
    Post p = Fetch(post.ID);
    change(p);
    Commit(p);
  }

  void EditFeed(const stor::feed::Feed& feed, const std::function<void(stor::feed::Feed&)>& change) {
    auto f = stor::feed::FetchByID(*db_, feed.ID);
    ASSERT_TRUE(f) << f.error().text();
    change(*f);
    Commit(*f);
  }

  void Delete(const stor::item::Item& item) {
    Told(item.ID, {});
    ASSERT_TRUE(item.Delete(*db_));
  }

  // The file saved again with other bytes.
  void Rewrite(stor::file::File f, const std::string& bytes) {
    util::Context ctx;
    util::MemReader r(bytes);
    ASSERT_TRUE(f.Input(ctx, "text/plain", r));
    const stor::Time since = stor::Time::Now();
    InTx([&](stor::Tx& tx) { return f.Save(tx); });
    Told(f.ID, since);
  }

  // Publishes the site in full into another folder, with a renderer of the
  // same cache-busting value, and expects the destination to match it;
  // before is the destination before the saves, which must differ.
  void ExpectAsAFullPass(const std::map<std::string, std::string>& before) {
    stor::site::Site full_site = renderer_->Site();
    full_site.DestPath = dir_ / "full";
    Renderer full(*db_, renderer_->Mod(), full_site, theme_);
    Pass(full, {.Clean = true});

    const auto want = Tree(full_site.DestPath);
    ASSERT_NE(want, before) << "the save changes the site";
    ASSERT_TRUE(want.contains("sitemap.xml"));
    const auto diff = Differences(Tree(dest_), want);
    EXPECT_TRUE(diff.empty()) << ::testing::PrintToString(diff);
  }

  stor::feed::Feed art, sketches;
  stor::tag::Tag ink, oil;
  Post dawn, noon, dusk, study, notes;
  stor::file::File about, robots;
  std::unique_ptr<Renderer> renderer_;

 private:
  std::mutex told_mu_;
  std::map<std::thread::id, std::set<stor::ID>> told_;  // by the thread that saved
};


class IncrementalTest : public SaveTest, public ::testing::WithParamInterface<std::tuple<SaveCase, Learns>> {};

TEST_P(IncrementalTest, LeavesTheSiteAsAFullPassWould) {
  const auto& [c, how] = GetParam();
  const auto before = Tree(dest_);
  const stor::Time since = stor::Time::Now();
  c.save(*this);
  Pass(*renderer_, After(how, since, c.clean));
  ExpectAsAFullPass(before);
}

// The reservation against text and data mining turned off and on again,
// as the settings page does (stored, then a full pass), and a save after
// each: the incremental pass leaves what a full pass with that setting
// would, pictures' metadata included.
class ReservationTest : public SaveTest {};

TEST_F(ReservationTest, SavesAfterTurningItOffOrOnLeaveTheSiteAsAFullPassWould) {
  for (bool reserve : {false, true}) {
    SCOPED_TRACE(reserve ? "on" : "off");
    stor::site::Site s = renderer_->Site();
    s.Reserve = reserve;
    InTx([&](stor::Tx& tx) { return s.Update(tx); });
    renderer_->SetSite(s);
    Pass(*renderer_, {.Clean = true});
    EXPECT_EQ(std::filesystem::exists(dest_ + "/.well-known/tdmrep.json"), reserve);

    const auto before = Tree(dest_);
    const stor::Time since = stor::Time::Now();
    Edit(dawn, [&](Post& p) { p.Creator = reserve ? "Ann" : "Bea"; });
    Pass(*renderer_, After(Learns::Told, since, false));
    ExpectAsAFullPass(before);
  }
}

// The site's header names a post, so every page's frame shows the post's
// name, the page for missing addresses among them: renaming the post leaves
// all of them as a full pass writes them.
class SiteFrameTest : public SaveTest {};

TEST_F(SiteFrameTest, RenamingThePostTheHeaderNamesLeavesTheSiteAsAFullPassWould) {
  stor::site::Site s = renderer_->Site();
  s.Header = "See [](" + noon.ID.String() + ")";
  InTx([&](stor::Tx& tx) { return s.Update(tx); });
  renderer_->SetSite(s);
  Pass(*renderer_, {.Clean = true});
  ASSERT_NE(Tree(dest_).at("404.html").find(">Noon</a>"), std::string::npos);

  for (Learns how : {Learns::Told, Learns::ByModTime}) {
    const std::string name = how == Learns::Told ? "High noon" : "Late noon";
    SCOPED_TRACE(name);
    const auto before = Tree(dest_);
    const stor::Time since = stor::Time::Now();
    Edit(noon, [&](Post& p) { p.Name = name; });
    Pass(*renderer_, After(how, since, false));
    EXPECT_NE(testutil::ReadFile(dest_ + "/404.html").find(">" + name + "</a>"), std::string::npos);
    ExpectAsAFullPass(before);
  }
}

const SaveCase kSaves[] = {
    {"NewestPostPublishedIntoAFeed", false,
     [](SaveTest& t) {
       t.Add("Midnight", [&](Post& p) {
         t.InFeed(p, t.art);
         p.Tags = {t.oil};
         p.Pub = HoursAgo(1);
       });
     }},
    {"PostPublishedBetweenTwoOthers", false,
     [](SaveTest& t) {
       t.Add("Morning", [&](Post& p) {
         t.InFeed(p, t.art);
         p.Pub = stor::NullTime{stor::Time::FromUnix(t.dawn.Pub.Time.Unix() + 1800), true};
       });
     }},
    {"PostRenamed", false, [](SaveTest& t) { t.Edit(t.noon, [](Post& p) { p.Name = "High noon"; }); }},
    {"PostGivenItsOwnLink", false, [](SaveTest& t) { t.Edit(t.dawn, [](Post& p) { p.Link = "/dawn"; }); }},
    {"PostMovedToAnotherFeed", false,
     [](SaveTest& t) {
       t.Edit(t.noon, [&](Post& p) {
         t.InFeed(p, t.sketches);
       });
     }},
    {"PostTakenOutOfItsFeed", false, [](SaveTest& t) { t.Edit(t.noon, [](Post& p) { p.Feed.reset(); }); }},
    {"TagRemovedFromPost", false, [](SaveTest& t) { t.Edit(t.noon, [&](Post& p) { p.Tags = {t.oil}; }); }},
    {"TagAddedToPost", false, [](SaveTest& t) { t.Edit(t.study, [&](Post& p) { p.Tags = {t.ink, t.oil}; }); }},
    {"PostDeleted", true, [](SaveTest& t) { t.Delete(t.noon); }},
    {"NewestPostDeleted", true, [](SaveTest& t) { t.Delete(t.dusk); }},
    {"PictureReplaced", false,
     [](SaveTest& t) { t.Edit(t.dusk, [&](Post& p) { t.AddPicture(p, 500, 300); }); }},
    {"WatermarkLaidOnPicture", false,
     [](SaveTest& t) {
       const auto mark = t.SaveWater();
       t.Edit(t.dawn, [&](Post& p) {
         p.Img.WaterID = stor::NullID{mark.ID, true};
         p.Img.WaterConf = ::img::WtrConf{0, 0, 50, 0, 0};
       });
     }},
    {"NewestPostUnpublished", false, [](SaveTest& t) { t.Edit(t.dusk, [](Post& p) { p.Pub = {}; }); }},
    {"OldestPostUnpublished", false, [](SaveTest& t) { t.Edit(t.dawn, [](Post& p) { p.Pub = {}; }); }},
    {"FeedRenamed", false, [](SaveTest& t) { t.EditFeed(t.art, [](auto& f) { f.Name = "Paintings"; }); }},
    {"FeedNavigationHidden", false, [](SaveTest& t) { t.EditFeed(t.art, [](auto& f) { f.Ctrls = false; }); }},
    {"FeedDeleted", true, [](SaveTest& t) { t.Delete(t.art); }},
    // What only the site menu of every page shows.
    {"FeedAdded", false, [](SaveTest& t) { t.AddFeed("Etchings"); }},
    {"FeedGivenItsOwnLink", false, [](SaveTest& t) { t.EditFeed(t.sketches, [](auto& f) { f.Link = "/sketches"; }); }},
    {"TagRenamed", false,
     [](SaveTest& t) {
       t.ink.Name = "indian ink";
       t.Resave(t.ink);
     }},
    {"TagDeleted", true, [](SaveTest& t) { t.Delete(t.ink); }},
    // What only the sitemap and the robots file show.
    {"DraftAddedToAFeed", false, [](SaveTest& t) { t.Add("Idea", [&](Post& p) { t.InFeed(p, t.art); }); }},
    {"PostRescheduledIntoTheFuture", false,
     [](SaveTest& t) {
       t.Edit(t.study, [](Post& p) { p.Pub = stor::NullTime{stor::Time::FromUnix(stor::Time::Now().Unix() + 86400), true}; });
     }},
    {"HTMLFileAdded", false, [](SaveTest& t) { t.SaveFile("/contact.html", "<p>Write to me</p>\n"); }},
    {"HTMLFileChanged", false, [](SaveTest& t) { t.Rewrite(t.about, "<p>About us</p>\n"); }},
    {"HTMLFileDeleted", true, [](SaveTest& t) { t.Delete(t.about); }},
    {"RobotsFileChanged", false, [](SaveTest& t) { t.Rewrite(t.robots, "User-agent: *\nDisallow: /\n"); }},
};

INSTANTIATE_TEST_SUITE_P(Saves, IncrementalTest,
                         ::testing::Combine(::testing::ValuesIn(kSaves),
                                            ::testing::Values(Learns::Told, Learns::ByModTime)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Learns::Told ? "_Told" : "_ByModTime");
                         });

// A pass told what one save changed writes that and the pages that show
// it, and nothing of another item modified in the same second (whose own
// save was published by its own pass): the files it writes are counted.
struct WrittenCase {
  const char* name;
  std::function<void(SaveTest&)> save;
  // The files the pass writes, relative to the destination; "<aside>" is
  // the page of a post in no feed and with no tags.
  std::function<std::set<std::string>(SaveTest&)> want;
};

void PrintTo(const WrittenCase& c, std::ostream* os) { *os << c.name; }

class WrittenTest : public SaveTest {
 public:
  Post aside;
};

class WrittenByOneSave : public WrittenTest, public ::testing::WithParamInterface<WrittenCase> {};

std::string PageOf(const stor::ID& id) { return "-/" + id.String() + "/index.html"; }

TEST_P(WrittenByOneSave, OnlyWhatItChanged) {
  const WrittenCase& c = GetParam();
  aside = Add("Aside", [](Post& p) { p.Pub = HoursAgo(6); });
  const Post other = Add("Elsewhere", [](Post& p) { p.Pub = HoursAgo(7); });
  Pass(*renderer_, After(Learns::Told, stor::Time::Now(), false));
  // The other post counts as saved in the same second as the save below,
  // or a later one: a pass that went by modification times would take it.
  ASSERT_TRUE(db_->Exec("UPDATE item SET mod = unixepoch() + 60 WHERE id = ?", {other.ID}));
  const auto before = Inodes(dest_);

  c.save(*this);
  Pass(*renderer_, After(Learns::Told, stor::Time::Now(), false));
  const std::set<std::string> written = Written(before, Inodes(dest_));
  EXPECT_FALSE(written.contains(PageOf(other.ID)));
  EXPECT_EQ(written, c.want(*this));
}

const WrittenCase kWritten[] = {
    {"TextOfAPostInNoFeed", [](SaveTest& t) { t.Edit(static_cast<WrittenTest&>(t).aside, [](Post& p) { p.Body = "Later."; }); },
     [](SaveTest& t) { return std::set<std::string>{PageOf(static_cast<WrittenTest&>(t).aside.ID), "sitemap.xml"}; }},
    // Its feed's and tag's pages list it, its feed's posts name it as
    // the first and its neighbour as the previous; its picture stays.
    {"TextOfTheFirstPostOfAFeed", [](SaveTest& t) { t.Edit(t.dawn, [](Post& p) { p.Body = "Later."; }); },
     [](SaveTest& t) {
       return std::set<std::string>{PageOf(t.dawn.ID), PageOf(t.noon.ID), "noon/index.html", PageOf(t.dusk.ID),
                                    PageOf(t.art.ID), "art/index.html", "-/" + t.art.ID.String() + ".rss",
                                    PageOf(t.ink.ID), "sitemap.xml"};
     }},
    // Its picture changed in the very second its variants were written,
    // which leaves them stale by their whole-second times; the save leaves
    // the picture alone, and so does the pass. The feed's posts name it as
    // the latest, and another post shows its picture.
    {"TextOfAPostWhosePictureChangedAsItWasPublished",
     [](SaveTest& t) {
       const std::string variant = t.dest_ + "/-/" + t.dusk.Img.ID.String() + "-med.webp";
       struct stat st {};
       ASSERT_EQ(::stat(variant.c_str(), &st), 0);
       ASSERT_TRUE(t.db_->Exec("UPDATE img SET mod = ? WHERE id = ?", {std::int64_t{st.st_mtim.tv_sec}, t.dusk.Img.ID}));
       // The next save comes a second later at least.
       std::this_thread::sleep_for(std::chrono::milliseconds(1100));
       t.Edit(t.dusk, [](Post& p) { p.Body = "Later."; });
     },
     [](SaveTest& t) {
       return std::set<std::string>{PageOf(t.dusk.ID),  PageOf(t.noon.ID), "noon/index.html",
                                    PageOf(t.dawn.ID),  PageOf(t.notes.ID), PageOf(t.art.ID),
                                    "art/index.html",   "-/" + t.art.ID.String() + ".rss", PageOf(t.oil.ID),
                                    "sitemap.xml"};
     }},
    {"HTMLFile", [](SaveTest& t) { t.Rewrite(t.about, "<p>About us</p>\n"); },
     [](SaveTest&) { return std::set<std::string>{"about.html", "sitemap.xml"}; }},
};

INSTANTIATE_TEST_SUITE_P(Saves, WrittenByOneSave, ::testing::ValuesIn(kWritten),
                         [](const auto& info) { return std::string(info.param.name); });

// A post that comes due is published by the scheduler, which tells the
// renderer only the post: what shows it (its feed's and tag's pages, the
// feed's RSS, the navigation of the feed's posts, the sitemap) follows from
// the renderer's record, as a full pass would write it.
class ScheduledTest : public SaveTest {};

TEST_F(ScheduledTest, APostComingDueLeavesTheSiteAsAFullPassWould) {
  testutil::LogCapture quiet;
  Scheduler scheduler(*renderer_, *db_);
  scheduler.Start();
  const auto before = Tree(dest_);
  const stor::Time since = stor::Time::Now();
  Add("Twilight", [&](Post& p) {
    InFeed(p, art);
    p.Tags = {oil};
    p.Pub = stor::NullTime{stor::Time::FromUnix(stor::Time::Now().Unix() + 2), true};
  });
  Pass(*renderer_, After(Learns::Told, since, false));
  scheduler.Reread();
  ASSERT_EQ(testutil::ReadFile(dest_ + "/art/index.html").find("Twilight"), std::string::npos);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (testutil::ReadFile(dest_ + "/art/index.html").find("Twilight") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  scheduler.Stop();
  renderer_->Settle();
  ExpectAsAFullPass(before);
}

// Saves in quick succession on a feed whose pages that follow a pass take
// several batches: the second save changes again what the pages of the
// first one's follow-up show, while those are still being written.
class FollowUpTest : public SaveTest {};

TEST_F(FollowUpTest, ASaveAmidTheFollowUpOfAnotherLeavesTheSiteAsAFullPassWould) {
  std::vector<std::string> pages;
  for (int i = 0; i < 60; ++i) {
    Post p = Add("Sketch " + std::to_string(i), [&](Post& p) {
      InFeed(p, sketches);
      p.Pub = HoursAgo(100 - i);
    });
    pages.push_back(dest_ + "/-/" + p.ID.String() + "/index.html");
  }
  ASSERT_TRUE(db_->Exec("UPDATE item SET mod = mod - 1000"));
  Pass(*renderer_, {.Clean = true});
  TakeTold();
  const auto before = Tree(dest_);

  // Each newer post changes the latest-post link on every page of the feed,
  // which the follow-up writes. The second is saved once the first of those
  // pages shows the first, while the others are still to come.
  auto any_shows = [&](const std::string& name) {
    return std::any_of(pages.begin(), pages.end(), [&](const std::string& page) {
      return testutil::ReadFile(page).find(name) != std::string::npos;
    });
  };
  for (int h : {2, 1}) {
    const std::string name = "Sketch of hour " + std::to_string(h);
    const stor::Time since = stor::Time::Now();
    Add(name, [&](Post& p) {
      InFeed(p, sketches);
      p.Pub = HoursAgo(h);
    });
    testutil::LogCapture quiet;
    auto st = renderer_->Website(After(Learns::Told, since, false));
    ASSERT_TRUE(st) << st.error().text();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (h == 2 && !any_shows(name) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  renderer_->Settle();
  ExpectAsAFullPass(before);
}

// Saves made at once by several requests, each asking for its pass while
// others run: the passes are shared, and each caller's change must still be
// published, a deletion's cleaning included.
class ConcurrentSavesTest : public SaveTest {};

TEST_F(ConcurrentSavesTest, PassesAskedAtOnceLeaveTheSiteAsAFullPassWould) {
  const auto before = Tree(dest_);
  std::vector<std::pair<bool, std::function<void()>>> saves;
  for (int h = 1; h <= 5; ++h) {
    saves.emplace_back(false, [this, h] {
      Add("Evening " + std::to_string(h), [&](Post& p) {
        InFeed(p, h % 2 == 0 ? art : sketches);
        p.Tags = {oil};
        p.Pub = HoursAgo(h);
      });
    });
  }
  saves.emplace_back(false, [this] { Edit(noon, [](Post& p) { p.Name = "High noon"; }); });
  saves.emplace_back(true, [this] { Delete(study); });
  saves.emplace_back(false, [this] { Edit(dawn, [&](Post& p) { p.Tags = {ink, oil}; }); });

  testutil::LogCapture quiet;
  std::atomic<int> ready = 0;
  std::vector<util::Status> results(saves.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < saves.size(); ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready < static_cast<int>(saves.size())) std::this_thread::yield();
      const stor::Time since = stor::Time::Now();
      saves[i].second();
      results[i] = renderer_->Website(After(i % 2 == 0 ? Learns::Told : Learns::ByModTime, since, saves[i].first));
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& st : results) EXPECT_TRUE(st) << st.error().text();
  renderer_->Settle();
  ExpectAsAFullPass(before);
}

}  // namespace
}  // namespace render
