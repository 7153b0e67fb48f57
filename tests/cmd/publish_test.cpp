// Publishing through the real program: a pass cut short at any moment
// leaves no partial file, and a small site of every kind of post publishes
// to exactly the files, pages, pictures and RSS it should.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include <pugixml.hpp>

#include "cmd/program_fixture.h"
#include "funcs/img/img.h"
#include "render/filepath.h"
#include "render/manifest.h"
#include "render/output.h"
#include "sanitize/tokenizer.h"
#include "stor/feed/feed.h"
#include "stor/item/item.h"
#include "stor/tag/tag.h"
#include "stor/water/water.h"
#include "testutil/media.h"
#include "img/codec.h"
#include "stor/db.h"
#include "stor/post/post.h"
#include "testutil/db.h"
#include "testutil/images.h"
#include "testutil/testutil.h"
#include "util/context.h"
#include "util/reader.h"

namespace {

namespace fs = std::filesystem;
using namespace cmdtest;

// Every file below root, relative to it, in byte order.
std::vector<std::string> FileList(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The files at published paths below www that are not whole: pictures
// that do not decode, pages that do not end their document, RSS that does
// not parse. Temporary files of an unfinished write are not published.
std::vector<std::string> Partial(const std::string& www) {
  std::vector<std::string> bad;
  for (const auto& rel : FileList(www)) {
    if (fs::path(rel).filename().string().starts_with(render::kTmpPrefix)) continue;
    const std::string bytes = testutil::ReadFile(www + "/" + rel);
    const std::string ext = fs::path(rel).extension().string();
    bool whole = true;
    if (ext == ".webp" || ext == ".png" || ext == ".jpg") {
      whole = img::Decode("image/" + std::string(ext == ".jpg" ? "jpeg" : ext.substr(1)), bytes).has_value();
    } else if (ext == ".html" && bytes == "Nothing to see here!") {
      // the placeholder of the folder of permalinks
    } else if (ext == ".html") {
      whole = bytes.find("</html>") != std::string::npos && bytes.find_last_not_of(" \n") + 1 ==
                                                                  bytes.rfind("</html>") + std::string("</html>").size();
    } else if (ext == ".rss") {
      pugi::xml_document doc;
      whole = doc.load_string(bytes.c_str()) && doc.child("rss");
    }
    if (!whole) bad.push_back(rel);
  }
  return bad;
}

TEST_F(ProgramTest, APassKilledAtAnyMomentLeavesNoPartialFile) {
  // A site of pictures, so that a pass takes long enough to be cut short.
  {
    testutil::LogCapture quiet;
    auto db = testutil::MigratedDB(dir_, "site/website.db");
    auto tx = db->Begin();
    ASSERT_TRUE(tx);
    for (int i = 0; i < 8; ++i) {
      stor::post::Post p;
      p.ID = stor::NewID();
      p.Name = "Picture " + std::to_string(i);
      p.Body = "A *photo*, number " + std::to_string(i) + ".";
      p.Pub = stor::NullTime{stor::Time::FromUnix(stor::Time::Now().Unix() - 3600 * (i + 1)), true};
      util::Context ctx;
      util::MemReader r(testutil::SaveAs(testutil::Photo(1600, 1200), ".jpg"));
      ASSERT_TRUE(p.Img.ImgInput(ctx, "image/jpeg", r));
      ASSERT_TRUE(p.Save(*tx));
    }
    ASSERT_TRUE(tx->Commit());
  }
  GiveToNobody(site_);
  GiveToNobody(site_ + "/website.db");

  // Every run has every variant to write again, over the published one:
  // the pictures are marked as changed a day from now, so no file is ever
  // up to date. Otherwise the runs after the first finished site would
  // find nothing to do and end before the kill.
  auto all_pictures_changed = [&] {
    auto db = stor::DB::Open(site_ + "/website.db");
    ASSERT_TRUE(db) << db.error().text();
    ASSERT_TRUE((*db)->Exec("UPDATE img SET mod = unixepoch() + 86400"));
  };
  // The kills fall within the time a whole run takes on this machine, so
  // that most runs are cut short however fast the machine is.
  all_pictures_changed();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(AsRoot({"-gen", "-db", site_ + "/website.db"}).status, 0);
  const int whole_ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  std::mt19937 rng(20261216);
  std::uniform_int_distribution<int> delay_ms(std::max(1, whole_ms / 20), std::max(2, whole_ms * 9 / 10));
  int cut = 0;
  for (int i = 0; i < 20; ++i) {
    all_pictures_changed();
    const int ms = delay_ms(rng);
    auto run = AsRoot({"-gen", "-db", site_ + "/website.db"}, {}, [&](pid_t pid) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      ::kill(pid, SIGKILL);
    });
    cut += run.status == 128 + SIGKILL;
    if (!fs::exists(site_ + "/www")) continue;
    EXPECT_EQ(Partial(site_ + "/www"), std::vector<std::string>{}) << "killed after " << ms << " ms";
  }
  EXPECT_GT(cut, 10) << "most runs must be cut short for the test to mean something (a whole run took " << whole_ms
                      << " ms)";

  // The next start finishes the site: the same files as a clean pass of a
  // copy of the database into an empty folder, all of them whole.
  auto run = AsRoot({"-gen", "-db", site_ + "/website.db"});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string copy = dir_ / "copy";
  fs::create_directory(copy);
  fs::copy_file(site_ + "/website.db", copy + "/website.db");
  GiveToNobody(copy);
  GiveToNobody(copy + "/website.db");
  auto fresh = AsRoot({"-gen", "-db", copy + "/website.db"});
  ASSERT_EQ(fresh.status, 0) << fresh.output;
  EXPECT_EQ(FileList(site_ + "/www"), FileList(copy + "/www"));
  EXPECT_EQ(Partial(site_ + "/www"), std::vector<std::string>{});
}

// The start tags of an HTML page, and whether its structural elements are
// all closed, read with the site's own HTML tokenizer.
struct Parsed {
  std::vector<sanitize::Token> tags;  // start tags in document order
  bool balanced = true;

  // The start tags named name whose attribute attr contains part.
  std::vector<const sanitize::Token*> Find(const std::string& name, const std::string& attr = "",
                                           const std::string& part = "") const {
    std::vector<const sanitize::Token*> out;
    for (const auto& t : tags) {
      if (t.name != name) continue;
      if (attr.empty()) {
        out.push_back(&t);
        continue;
      }
      for (const auto& a : t.attrs) {
        if (a.name == attr && a.value.find(part) != std::string::npos) out.push_back(&t);
      }
    }
    return out;
  }
};

Parsed Parse(const std::string& html) {
  static const std::set<std::string> kStructure = {"html",   "head", "body",  "main",    "article", "header",
                                                   "footer", "nav",  "aside", "section", "figure",  "menu",
                                                   "ul",     "ol",   "div",   "details", "video",   "audio"};
  Parsed p;
  std::map<std::string, int> open;
  sanitize::Tokenizer tz(html);
  sanitize::Token tok;
  for (tz.Next(tok); tok.kind != sanitize::Token::Kind::End; tz.Next(tok)) {
    if (tok.kind == sanitize::Token::Kind::StartTag) {
      if (kStructure.contains(tok.name)) ++open[tok.name];
      if (tok.name == "script") tz.SetContentModel(sanitize::ContentModel::ScriptData, tok.name);
      if (tok.name == "style") tz.SetContentModel(sanitize::ContentModel::RawText, tok.name);
      if (tok.name == "title") tz.SetContentModel(sanitize::ContentModel::RCData, tok.name);
      p.tags.push_back(tok);
    } else if (tok.kind == sanitize::Token::Kind::EndTag && kStructure.contains(tok.name)) {
      if (--open[tok.name] < 0) p.balanced = false;
    }
  }
  for (const auto& [name, n] : open) p.balanced = p.balanced && n == 0;
  return p;
}

class PublishTest : public ProgramTest {
 protected:
  // Audio and video are taken in through the media tool's launcher.
  static void SetUpTestSuite() { testutil::StartMediaLauncher(); }
  static void TearDownTestSuite() { testutil::StopMediaLauncher(); }

  static void Picture(stor::img::Img& im, int w, int h) {
    util::Context ctx;
    util::MemReader r(testutil::SaveAs(testutil::Photo(w, h), ".jpg"));
    auto st = im.ImgInput(ctx, "image/jpeg", r);
    ASSERT_TRUE(st) << st.error().text();
  }
  static void Media(stor::post::Post& p, const std::string& file, const std::string& mime) {
    util::Context ctx;
    util::MemReader r(testutil::ReadFile(file));
    auto st = p.AV.AVInput(ctx, mime, r);
    ASSERT_TRUE(st) << file << ": " << st.error().text();
  }
};

stor::NullTime MinutesAgo(int m) {
  return stor::NullTime{stor::Time::FromUnix(stor::Time::Now().Unix() - 60 * m), true};
}

stor::post::Post NewPost(const std::string& name, const stor::feed::Feed* f, int minutes_ago) {
  stor::post::Post p;
  p.ID = stor::NewID();
  p.Name = name;
  p.Body = "About *" + name + "*.";
  if (f != nullptr) p.Feed = stor::item::Feed(f->ID, f->Mod, f->Link, f->Name);
  if (minutes_ago > 0) p.Pub = MinutesAgo(minutes_ago);
  return p;
}

stor::feed::Feed NewFeed(const std::string& name, const std::string& link, stor::feed::Display disp) {
  stor::feed::Feed f;
  f.ID = stor::NewID();
  f.Name = name;
  f.Desc = name + " of the site.";
  f.Link = link;
  f.Disp = disp;
  return f;
}

TEST_F(PublishTest, ASiteOfEveryKindOfPostPublishesWhole) {
  testutil::LogCapture quiet;
  testutil::MakeVideo(dir_ / "clip.mp4", true);
  testutil::MakeAudio(dir_ / "tone.m4a");
  auto db = testutil::MigratedDB(dir_, "site/website.db");

  stor::water::Water mark;
  mark.ID = stor::NewID();
  mark.Name = "signature";
  Picture(mark.Img, 200, 100);
  stor::img::Img logo;
  Picture(logo, 512, 512);
  auto gallery = NewFeed("Gallery", "/gallery", stor::feed::Display::Grid);
  auto journal = NewFeed("Journal", "/journal", stor::feed::Display::List);
  stor::tag::Tag ink;
  ink.ID = stor::NewID();
  ink.Name = "ink";

  auto picture = NewPost("Picture", &gallery, 300);
  Picture(picture.Img, 800, 600);
  picture.Img.WaterID = stor::NullID{mark.ID, true};
  picture.Tags = {ink};
  auto audio = NewPost("Audio", &journal, 240);
  Media(audio, dir_ / "tone.m4a", "audio/x-m4a");
  auto video = NewPost("Video", &journal, 180);
  Media(video, dir_ / "clip.mp4", "video/mp4");
  {
    util::Context ctx;
    auto thumb = [&](util::Context& c, std::string_view mime, util::Reader& r) {
      return video.Img.ImgInput(c, mime, r);
    };
    ASSERT_TRUE(video.AV.ThumbFromVid(ctx, *db, thumb));
    stor::track::Track t;
    t.ID = stor::NewID();
    t.AVID = video.AV.ID;
    t.Lang = "en";
    t.Kind = "captions";
    t.Label = "Captions English";
    t.Default = true;
    util::MemReader vtt(std::string("WEBVTT\n\n00:00.000 --> 00:01.000\nHello\n"));
    ASSERT_TRUE(t.Input(ctx, "text/vtt", vtt));
    video.AV.Tracks.push_back(std::move(t));
  }
  auto embed = NewPost("Embed", &journal, 120);
  ASSERT_TRUE(embed.SetEmbed("https://youtu.be/dQw4w9WgXcQ"));
  auto text = NewPost("Text", &journal, 60);
  text.Tags = {ink};
  auto warned = NewPost("Warned", &gallery, 50);
  Picture(warned.Img, 400, 300);
  warned.CW = "spiders";
  auto adult = NewPost("Adult", &gallery, 40);
  Picture(adult.Img, 400, 300);
  adult.Rating = opt::rating::Rating::Adult;
  auto draft = NewPost("Draft", &gallery, 0);
  Picture(draft.Img, 300, 200);
  {
    auto tx = db->Begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(mark.Save(*tx));
    ASSERT_TRUE(logo.Save(*tx, stor::img::AsLogo::Yes));
    ASSERT_TRUE(gallery.Save(*tx));
    ASSERT_TRUE(journal.Save(*tx));
    ASSERT_TRUE(ink.Save(*tx));
    for (auto* p : {&picture, &audio, &video, &embed, &text, &warned, &adult, &draft}) {
      auto st = p->Save(*tx);
      ASSERT_TRUE(st) << p->Name << ": " << st.error().text();
    }
    ASSERT_TRUE(tx->Commit());
  }
  db.reset();
  GiveToNobody(site_);
  GiveToNobody(site_ + "/website.db");

  auto run = AsRoot({"-gen", "-db", site_ + "/website.db"});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string www = site_ + "/www";

  // Exactly the files of what is published: nothing of the draft, nothing else.
  db = stor::DB::Open(site_ + "/website.db").value();
  const std::vector<stor::post::Post*> published = {&picture, &audio, &video, &embed, &text, &warned, &adult};
  // The list of what the pass wrote lies there too (neither previewed nor
  // archived).
  // The theme's files, the page for missing addresses, the list of what
  // the passes wrote, the files that reserve the works against text and
  // data mining (on by default) and the sitemap.
  std::set<std::string> want = {"theme.css", "theme.js", "-/index.html", "404.html",
                                std::string(render::kManifestName), ".htaccess", ".well-known/tdmrep.json", "_headers",
                                "sitemap.xml"};
  auto add = [&](const lnk::Links& links) {
    for (const auto& l : links.Slice()) want.insert(render::FilePath(www, *l).substr(www.size() + 1));
  };
  for (auto* p : published) {
    auto stored = stor::post::FetchByID(*db, p->ID);
    ASSERT_TRUE(stored) << stored.error().text();
    *p = std::move(*stored);
    add(p->Links());
    if (p->Img.HasImg()) add(p->Img.Links());
    if (p->AV.HasAV()) add(p->AV.Links());
    for (const auto& t : p->AV.Tracks) add(t.Links());
  }
  for (const auto* f : {&gallery, &journal}) add(stor::feed::FetchByID(*db, f->ID).value().Links());
  add(stor::tag::FetchByID(*db, ink.ID).value().Links());
  add(stor::img::FetchLogo(*db).value().Links());
  // The start-up's own home page and robots file.
  auto items = stor::item::FetchAll(*db);
  ASSERT_TRUE(items);
  for (const auto& item : *items) {
    if (auto* f = dynamic_cast<stor::item::File*>(item.get()); f && f->Link == "/robots.txt") add(f->Links());
    if (auto* p = dynamic_cast<stor::item::Post*>(item.get()); p && p->Link == "/") add(p->Links());
  }
  // A draft is written too, so that the console can preview it, but no
  // feed, tag or RSS document lists it (checked below).
  auto stored_draft = stor::post::FetchByID(*db, draft.ID);
  ASSERT_TRUE(stored_draft) << stored_draft.error().text();
  add(stored_draft->Links());
  add(stored_draft->Img.Links());
  // So is a watermark's picture, an image like any other.
  add(stor::water::FetchByID(*db, mark.ID).value().Img.Links());
  const auto files = FileList(www);
  std::vector<std::string> extra, missing;
  std::set_difference(files.begin(), files.end(), want.begin(), want.end(), std::back_inserter(extra));
  std::set_difference(want.begin(), want.end(), files.begin(), files.end(), std::back_inserter(missing));
  EXPECT_EQ(extra, std::vector<std::string>{});
  EXPECT_EQ(missing, std::vector<std::string>{});

  // Every picture decodes, to the size its variant announces.
  for (auto* p : published) {
    if (!p->Img.HasImg()) continue;
    for (const auto& l : p->Img.Links().Slice()) {
      const std::string mime = l->Path().ends_with(".png") ? "image/png" : l->Path().ends_with(".jpg") ? "image/jpeg"
                                                                                                   : "image/webp";
      auto pic = img::Decode(mime, testutil::ReadFile(render::FilePath(www, *l)));
      ASSERT_TRUE(pic) << l->Path() << ": " << pic.error().text();
      EXPECT_EQ(std::to_string(pic->Width()) + "x" + std::to_string(pic->Height()), funcs::img::Res(*l)) << l->Path();
    }
  }

  // Pages: whole documents with their landmarks.
  auto page = [&](const stor::post::Post& p) {
    return Parse(testutil::ReadFile(www + "/-/" + p.ID.String() + "/index.html"));
  };
  for (auto* p : published) {
    Parsed doc = page(*p);
    EXPECT_TRUE(doc.balanced) << p->Name;
    EXPECT_EQ(doc.Find("main").size(), 1u) << p->Name;
    EXPECT_EQ(doc.Find("article").size(), 1u) << p->Name;
    EXPECT_EQ(doc.Find("link", "rel", "canonical").size(), 1u) << p->Name;
  }
  // Every page, whatever its kind, has the site menu with both feeds, and
  // every picture on it says its size and the views a browser may choose.
  std::vector<std::string> every_page = {www + "/gallery/index.html", www + "/journal/index.html",
                                         www + "/-/" + ink.ID.String() + "/index.html", www + "/404.html"};
  for (auto* p : published) every_page.push_back(www + "/-/" + p->ID.String() + "/index.html");
  for (const auto& file : every_page) {
    const Parsed doc = Parse(testutil::ReadFile(file));
    ASSERT_EQ(doc.Find("nav", "class", "site-menu").size(), 1u) << file;
    EXPECT_FALSE(doc.Find("a", "href", "/gallery").empty()) << file;
    EXPECT_FALSE(doc.Find("a", "href", "/journal").empty()) << file;
    for (const auto* im : doc.Find("img")) {
      std::set<std::string> has;
      for (const auto& a : im->attrs) has.insert(a.name);
      for (const char* attr : {"src", "srcset", "sizes", "width", "height", "alt"}) {
        EXPECT_TRUE(has.contains(attr)) << file << ": an img without " << attr;
      }
    }
  }
  // The picture post's picture comes first and opens large.
  EXPECT_EQ(page(picture).Find("img", "fetchpriority", "high").size(), 1u);
  EXPECT_EQ(page(picture).Find("a", "class", "zoom").size(), 1u);
  EXPECT_FALSE(page(picture).Find("img", "src", "/-/" + picture.Img.ID.String()).empty());
  EXPECT_EQ(page(audio).Find("audio").size(), 1u);
  EXPECT_EQ(page(video).Find("video", "poster", "/-/" + video.Img.ID.String()).size(), 1u);
  EXPECT_EQ(page(video).Find("track", "src", "-en-captions.vtt").size(), 1u);
  EXPECT_EQ(page(embed).Find("iframe", "src", "dQw4w9WgXcQ").size(), 1u);
  // The title stays in view above the notice; what it hides follows it.
  EXPECT_EQ(page(warned).Find("aside", "class", "censor cw").size(), 1u);
  EXPECT_EQ(page(warned).Find("div", "class", "censored cw").size(), 1u);
  EXPECT_EQ(page(adult).Find("aside", "class", "censor adult").size(), 1u);
  EXPECT_EQ(page(adult).Find("div", "class", "censored adult").size(), 1u);
  const std::string logo_id = stor::img::FetchLogo(*db).value().ID.String();
  const Parsed text_page = page(text);
  for (const auto* im : text_page.Find("img")) {
    bool is_logo = false;
    for (const auto& a : im->attrs) is_logo = is_logo || (a.name == "src" && a.value.find(logo_id) != std::string::npos);
    EXPECT_TRUE(is_logo) << "a picture on a text-only page";
  }
  // The list feed's navigation: the post in the middle links both ways.
  Parsed mid = page(embed);
  EXPECT_FALSE(mid.Find("nav", "class", "ctrls").empty());
  EXPECT_FALSE(mid.Find("a", "href", video.Canonical()->Path()).empty());
  EXPECT_FALSE(mid.Find("a", "href", text.Canonical()->Path()).empty());
  // Feeds list their published posts only.
  Parsed grid = Parse(testutil::ReadFile(www + "/gallery/index.html"));
  EXPECT_TRUE(grid.balanced);
  EXPECT_EQ(grid.Find("section", "class", "feed grid").size(), 1u);
  EXPECT_EQ(grid.Find("article").size(), 3u);
  Parsed list = Parse(testutil::ReadFile(www + "/journal/index.html"));
  EXPECT_TRUE(list.balanced);
  EXPECT_EQ(list.Find("section", "class", "feed list").size(), 1u);
  EXPECT_EQ(list.Find("article").size(), 4u);

  // RSS: one item per published post of the feed, with dates, and
  // enclosures for audio and video.
  pugi::xml_document rss;
  ASSERT_TRUE(rss.load_string(testutil::ReadFile(www + "/-/" + journal.ID.String() + ".rss").c_str()));
  auto channel = rss.child("rss").child("channel");
  ASSERT_TRUE(channel);
  std::vector<std::string> titles;
  const std::regex rfc1123(R"([A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} [+-]\d{4})");
  for (auto item : channel.children("item")) {
    titles.push_back(item.child_value("title"));
    EXPECT_TRUE(std::regex_match(std::string(item.child_value("pubDate")), rfc1123)) << item.child_value("pubDate");
    const std::string title = item.child_value("title");
    auto enc = item.child("enclosure");
    const stor::post::Post* p = title == "Audio" ? &audio : title == "Video" ? &video : nullptr;
    ASSERT_EQ(static_cast<bool>(enc), p != nullptr) << title;
    if (p == nullptr) continue;
    EXPECT_EQ(std::string(enc.attribute("type").value()), p->AV.Mime) << title;
    EXPECT_EQ(std::string(enc.attribute("length").value()), std::to_string(p->AV.Size)) << title;
    EXPECT_TRUE(std::string(enc.attribute("url").value()).ends_with(p->AV.FileLink()->String())) << title;
  }
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Audio", "Embed", "Text", "Video"}));
}

}  // namespace
