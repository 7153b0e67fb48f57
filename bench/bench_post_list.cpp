// The console's post list on a site of 10,000 posts, served on 127.0.0.1
// in this process and asked over HTTP as the browser asks: the time from
// sending the request to the whole answer. The goal is 200 ms for the first
// page.
//
// The site: 10,000 posts, each with a small picture, on one of 10 feeds and
// carrying 1 to 3 of 50 tags; one in ten is a draft and one in twenty is
// scheduled for later. Built once per process in one transaction (about a
// minute), without a publishing pass: the list reads the database alone.
//
// The benchmarks ask, each with the answer checked (status 200, the count
// of matching posts on the page):
//   first        /admin/post/list/
//   last         the last page (the database skips 9,952 posts first)
//   name         a part of the name that 1,111 posts share
//   tag          the posts of one tag
//   drafts       the drafts of one feed
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "render/renderer.h"
#include "stor/feed/feed.h"
#include "stor/post/post.h"
#include "stor/site/site.h"
#include "stor/tag/tag.h"
#include "stor/version/version.h"
#include "testutil/db.h"
#include "testutil/images.h"
#include "testutil/testutil.h"
#include "theme/theme.h"
#include "util/alloc.h"
#include "util/context.h"
#include "util/log/log.h"
#include "util/reader.h"
#include "util/tmpdir.h"
#include "web/console.h"
#include "web/guard.h"
#include "web/server.h"

namespace {

constexpr int kPosts = 10'000;
constexpr int kFeeds = 10;
constexpr int kTags = 50;

struct Site {
  testutil::ScratchDir dir;
  std::unique_ptr<stor::DB> db;
  std::unique_ptr<render::Renderer> renderer;
  std::unique_ptr<web::Console> console;
  std::unique_ptr<web::Server> server;
  std::thread serving;
  std::vector<stor::feed::Feed> feeds;
  std::vector<stor::tag::Tag> tags;
  double build_s = 0;

  Site() {
    const auto start = std::chrono::steady_clock::now();
    if (!util::CreateTmpDir()) throw std::runtime_error("making the temporary directory failed");
    db = testutil::MigratedDB(dir);
    auto site = stor::site::New();
    site.URL = "https://art.example";
    site.DestPath = dir / "www";
    auto check = [](const util::Status& st, const char* what) {
      if (!st) throw std::runtime_error(std::string(what) + ": " + st.error().text());
    };
    {
      auto tx = db->Begin().value();
      check(site.Update(tx), "saving the settings");
      check(tx.Commit(), "commit");
    }
    renderer = render::NewRenderer(*db, theme::Load(*db, "zebra").value()).value();
    check(renderer->Website({.Clean = true}), "full pass");

    stor::img::Img picture;
    {
      util::Context ctx;
      util::MemReader r(testutil::SaveAs(testutil::Photo(64, 48), ".jpg[Q=90]"));
      check(picture.ImgInput(ctx, "image/jpeg", r), "picture input");
    }
    auto tx = db->Begin().value();
    feeds.resize(kFeeds);
    for (int i = 0; i < kFeeds; ++i) {
      feeds[i].ID = stor::NewID();
      feeds[i].Name = "Series " + std::to_string(i);
      feeds[i].Desc = "Works of series " + std::to_string(i);
      check(feeds[i].Save(tx), "saving a feed");
    }
    tags.resize(kTags);
    for (int i = 0; i < kTags; ++i) {
      tags[i].ID = stor::NewID();
      tags[i].Name = "tag" + std::to_string(i);
      check(tags[i].Save(tx), "saving a tag");
    }
    const std::int64_t first = stor::Time::Now().Unix() - 3600LL * kPosts;
    for (int i = 0; i < kPosts; ++i) {
      stor::post::Post p;
      p.ID = stor::NewID();
      p.Name = "Work " + std::to_string(i);
      p.Body = "A *short* note on work " + std::to_string(i) + ".";
      if (i % 10 != 3) {
        // Every twentieth post is due a day after the newest.
        const std::int64_t at = i % 20 == 7 ? first + 3600LL * (kPosts + 24) : first + 3600LL * i;
        p.Pub = stor::NullTime{stor::Time::FromUnix(at), true};
      }
      const auto& f = feeds[i % kFeeds];
      p.Feed = stor::item::Feed(f.ID, f.Mod, f.Link, f.Name);
      for (int k = 0; k <= i % 3; ++k) p.Tags.push_back(tags[(i + 17 * k) % kTags]);
      p.Img = picture;
      p.Img.ID = stor::NewID();
      check(p.Save(tx), "saving a post");
    }
    check(tx.Commit(), "commit");

    console = web::Console::New(*db, *renderer, stor::version::Get(*db).value()).value();
    server = std::make_unique<web::Server>(console->GetRouter(), web::Guard{});
    check(server->Bind("127.0.0.1", 0), "binding");
    serving = std::thread([this] { (void)server->Run(); });
    while (!server->Running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    build_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  ~Site() {
    server->Stop();
    serving.join();
  }
};

Site& TheSite() {
  static Site site;
  return site;
}

// Asks for the list page at query and checks that the answer holds
// "<total> posts" and as many cards as a page of that filter shows.
void AskList(benchmark::State& state, const std::string& query, int total, int cards) {
  util::log::SetLevel(util::log::Level::Warn);
  Site& site = TheSite();
  httplib::Client client("127.0.0.1", site.server->Port());
  client.set_keep_alive(true);
  client.set_read_timeout(60);
  const std::string want = std::to_string(total) + " posts";
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto res = client.Get("/admin/post/list/" + query);
    if (!res) return state.SkipWithError(("transport error: " + httplib::to_string(res.error())).c_str());
    if (res->status != 200) return state.SkipWithError(("status " + std::to_string(res->status)).c_str());
    state.PauseTiming();
    bytes = res->body.size();
    int found = 0;
    for (std::size_t at = 0; (at = res->body.find("<article class=\"card\"", at)) != std::string::npos; ++at) ++found;
    const bool ok = res->body.find(want) != std::string::npos && found == cards;
    state.ResumeTiming();
    if (!ok) {
      return state.SkipWithError(("want \"" + want + "\" and " + std::to_string(cards) + " cards, found " +
                                  std::to_string(found) + " cards")
                                     .c_str());
    }
  }
  state.counters["answer_kb"] = static_cast<double>(bytes) / 1e3;
  state.counters["build_s"] = site.build_s;
}

// Posts of the site that pass a test of their number.
template <class Pred>
int Count(Pred pred) {
  int n = 0;
  for (int i = 0; i < kPosts; ++i) n += pred(i) ? 1 : 0;
  return n;
}

void BM_PostListFirst(benchmark::State& state) { AskList(state, "", kPosts, 48); }
void BM_PostListLast(benchmark::State& state) {
  AskList(state, "?page=" + std::to_string((kPosts + 47) / 48), kPosts, kPosts % 48 == 0 ? 48 : kPosts % 48);
}
void BM_PostListName(benchmark::State& state) {
  // "Work 7", "Work 7x", "Work 7xx", "Work 7xxx": 1 + 10 + 100 + 1,000.
  AskList(state, "?q=work%207", 1'111, 48);
}
void BM_PostListTag(benchmark::State& state) {
  const int tagged = Count([](int i) {
    for (int k = 0; k <= i % 3; ++k) {
      if ((i + 17 * k) % kTags == 0) return true;
    }
    return false;
  });
  AskList(state, "?tag=" + TheSite().tags[0].ID.String(), tagged, std::min(tagged, 48));
}
void BM_PostListDraftsOfAFeed(benchmark::State& state) {
  const int drafts = Count([](int i) { return i % 10 == 3 && i % kFeeds == 3; });
  AskList(state, "?state=draft&feed=" + TheSite().feeds[3].ID.String(), drafts, std::min(drafts, 48));
}

BENCHMARK(BM_PostListFirst)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostListLast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostListName)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostListTag)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostListDraftsOfAFeed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  util::TuneAllocator();  // as the program does
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
