// A full publishing pass (with cleaning) of a site with N posts, each with a
// photo-like picture whose master is 1280 × 960 (five published variants),
// with the variants made on the pass's own thread (workers 0) and on the
// pool (one worker per core). Every iteration starts from an empty
// destination, so every variant is encoded. The counter peak_rss_mb is the
// process's peak resident memory: compare it between runs of one benchmark
// each (--benchmark_filter), e.g. 5 and 20 pictures on the pool.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <memory>

#include "render/renderer.h"
#include "stor/feed/feed.h"
#include "stor/post/post.h"
#include "render/changes.h"
#include "render/refs.h"
#include "stor/site/site.h"
#include "testutil/db.h"
#include "testutil/images.h"
#include "theme/theme.h"
#include "util/context.h"
#include "util/log/log.h"
#include "util/reader.h"

namespace {

namespace fs = std::filesystem;

struct Site {
  testutil::ScratchDir dir;
  std::unique_ptr<stor::DB> db;
  stor::site::Site settings;
  theme::Theme theme;
};

// The site with n pictures, made once per n.
Site& SiteWith(int n) {
  static std::map<int, std::unique_ptr<Site>> sites;
  auto& s = sites[n];
  if (s) return *s;
  s = std::make_unique<Site>();
  s->db = testutil::MigratedDB(s->dir);
  s->settings = stor::site::New();
  s->settings.DestPath = s->dir / "www";
  const std::string jpeg = testutil::SaveAs(testutil::Photo(1600, 1200), ".jpg[Q=92]");
  auto tx = s->db->Begin().value();
  if (!s->settings.Update(tx)) throw std::runtime_error("saving settings failed");
  for (int i = 0; i < n; ++i) {
    stor::post::Post p;
    p.ID = stor::NewID();
    p.Name = "Picture " + std::to_string(i);
    util::Context ctx;
    util::MemReader r(jpeg);
    if (!p.Img.ImgInput(ctx, "image/jpeg", r) || !p.Save(tx)) throw std::runtime_error("saving a post failed");
  }
  if (!tx.Commit()) throw std::runtime_error("commit failed");
  s->theme = theme::Load(*s->db, "zebra").value();
  return *s;
}

void BM_FullPass(benchmark::State& state) {
  const auto workers = static_cast<unsigned>(state.range(0));
  Site& site = SiteWith(static_cast<int>(state.range(1)));
  util::log::SetLevel(util::log::Level::Warn);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(site.settings.DestPath);
    render::Renderer r(*site.db, stor::Time::Now(), site.settings, site.theme, workers);
    state.ResumeTiming();
    if (auto st = r.Website({.Clean = true}); !st) state.SkipWithError(st.error().text().c_str());
  }
  state.counters["pictures"] = static_cast<double>(state.range(1));
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_mb"] = static_cast<double>(ru.ru_maxrss) / 1024;
}

BENCHMARK(BM_FullPass)
    ->ArgNames({"workers", "pictures"})
    ->Args({0, 20})
    ->Args({static_cast<long>(render::DefaultImgWorkers()), 20})
    ->Args({static_cast<long>(render::DefaultImgWorkers()), 5})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// An incremental pass after the console saves a new text into one post of a
// site of 1,000 published text posts in one feed (the post in the middle of
// the feed, or the newest, whose address every post's navigation shows). The
// renderer made one full pass first, as at start-up; every iteration saves
// the text again and publishes what changed.
struct TextSite {
  testutil::ScratchDir dir;
  std::unique_ptr<stor::DB> db;
  stor::site::Site settings;
  std::unique_ptr<render::Renderer> renderer;
  std::vector<stor::ID> posts;  // oldest first
};

constexpr int kTextPosts = 1000;

TextSite& TextSiteOnce() {
  static std::unique_ptr<TextSite> s;
  if (s) return *s;
  s = std::make_unique<TextSite>();
  s->db = testutil::MigratedDB(s->dir);
  s->settings = stor::site::New();
  s->settings.DestPath = s->dir / "www";
  auto tx = s->db->Begin().value();
  if (!s->settings.Update(tx)) throw std::runtime_error("saving settings failed");
  stor::feed::Feed feed;
  feed.ID = stor::NewID();
  feed.Name = "Journal";
  feed.Desc = "Every day";
  if (!feed.Save(tx)) throw std::runtime_error("saving the feed failed");
  const std::int64_t first = stor::Time::Now().Unix() - 3600LL * 24 * kTextPosts;
  for (int i = 0; i < kTextPosts; ++i) {
    stor::post::Post p;
    p.ID = stor::NewID();
    p.Name = "Day " + std::to_string(i);
    p.Body = "A *short* entry for day " + std::to_string(i) + ", with a [link](https://example.org/" +
             std::to_string(i) + ").";
    p.Feed = stor::item::Feed(feed.ID, feed.Mod, feed.Link, feed.Name);
    p.Pub = stor::NullTime{stor::Time::FromUnix(first + 3600LL * 24 * i), true};
    if (!p.Save(tx)) throw std::runtime_error("saving a post failed");
    s->posts.push_back(p.ID);
  }
  if (!tx.Commit()) throw std::runtime_error("commit failed");
  auto theme = theme::Load(*s->db, "zebra").value();
  s->renderer = std::make_unique<render::Renderer>(*s->db, stor::Time::Now(), s->settings, theme);
  if (!s->renderer->Website({.Clean = true})) throw std::runtime_error("full pass failed");
  return *s;
}

void BM_TextSave(benchmark::State& state) {
  util::log::SetLevel(util::log::Level::Warn);
  TextSite& site = TextSiteOnce();
  const stor::ID id = state.range(0) == 0 ? site.posts[kTextPosts / 2] : site.posts.back();
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const stor::Time since = stor::Time::Now();
    auto p = stor::post::FetchByID(*site.db, id).value();
    p.Body = "Edited " + std::to_string(++n) + " times.";
    auto tx = site.db->Begin().value();
    if (!p.Save(tx) || !render::SaveRefs(tx, p) || !tx.Commit()) state.SkipWithError("saving failed");
    // The pass is told what the save changed, as the console tells it.
    auto changed = render::Changed(*site.db, id, since);
    if (!changed) state.SkipWithError(changed.error().text().c_str());
    state.ResumeTiming();
    if (auto st = site.renderer->Website({.Changed = changed.value_or(std::set<stor::ID>{})}); !st) {
      state.SkipWithError(st.error().text().c_str());
    }
    // settled 1: until the pages that follow the pass are written too; 0:
    // until the save is published, its siblings following unmeasured.
    if (state.range(1) == 0) state.PauseTiming();
    site.renderer->Settle();
    if (state.range(1) == 0) state.ResumeTiming();
  }
  state.counters["posts"] = kTextPosts;
}

// One pass per repetition, so the report carries the median of the passes.
BENCHMARK(BM_TextSave)
    ->ArgNames({"newest", "settled"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
