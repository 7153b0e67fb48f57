// Deploying a site of 1,000 posts with pictures to an S3 server on
// 127.0.0.1 (s3rver, started here as the tests start it), and what it
// costs beside rclone run by hand.
//
// The site has the publishing benchmarks' shape (bench_publish_scale's
// "photo" kind: each post's picture made at upload from a 4000 x 3000 JPEG,
// five variants written of each), published once by a full pass before the
// benchmarks; that pass takes minutes and is not measured.
//
// The benchmarks:
//
//   BM_FirstDeploy    the first deploy into a fresh bucket, and beside it in
//                     the same iteration `rclone sync` of the same folder
//                     into another fresh bucket, as one would run it by
//                     hand (the passes' own list left out); the three
//                     (below) take turns at each place. sync_s is rclone's time, ratio
//                     deploy / sync (target: at most 1.1). The deploy sends
//                     16 files at once, as it does to any bucket; rclone by
//                     hand sends its default 4, and sync16_s is the same
//                     sync with 16 (ratio16: deploy / sync16, what the
//                     deploy's own work costs beside it); reading_s,
//                     sending_s and closing_s split the deploy's time into
//                     reading (the remote's list, the site's hashes, the
//                     probe for files no deploy sent), sending, and
//                     deleting and writing the list. groups_s is rclone
//                     run by hand on the deploy's two groups in turn
//                     (pictures and other linked files, then pages), 16 at
//                     once, into a fourth bucket: the cost of sending in
//                     that order.
//   BM_NothingChanged a deploy with nothing changed since the last one
//                     (target: under 1 s). Fails when a file was sent or
//                     when the server served a listing (it logs each page
//                     of one as "Fetched bucket").
//   BM_OneSave        one post's text saved, published as the console
//                     publishes it (an incremental pass and the follow-up
//                     pages), then a deploy (target: under 2 s for the
//                     whole). pass_ms and deploy_ms split it; sent is the
//                     files each deploy sent, listings the server's.
//
// They share one site and server and run in this order. Pinned to two
// cores (taskset -c 4,5 build/bench/bench_deploy), the server and rclone
// share them with the benchmark.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "deploy/bigsite.h"
#include "deploy/deploy.h"
#include "deploy/plan.h"
#include "deploy/sitefiles.h"
#include "deploy/rclone.h"
#include "deploy/s3server.h"
#include "render/manifest.h"
#include "render/renderer.h"
#include "theme/theme.h"
#include "util/context.h"
#include "util/log/log.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The remote the benchmarks reach the server by.
constexpr const char* kRemote = "BENCH";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

struct World {
  testutil::ScratchDir scratch;
  std::unique_ptr<deploytest::S3Server> server;
  std::unique_ptr<deploytest::BigSite> site;
  std::unique_ptr<render::Renderer> renderer;
  std::set<std::string> excluded;
  std::string remote;  // the target of the last deploy
  int buckets = 0;
  int saves = 0;

  // A bucket made for one run, as "BENCH:name-N".
  std::string FreshBucket(const std::string& name) {
    const std::string bucket = std::string(kRemote) + ":" + name + "-" + std::to_string(++buckets);
    Rclone({"mkdir", bucket});
    return bucket;
  }

  static void Rclone(std::vector<std::string> args) {
    auto got = deploy::Rclone({.args = std::move(args), .capture_stdout = false, .on_log = {}}, util::Context());
    if (!got) throw std::runtime_error(got.error().text());
    if (got->status != 0) throw std::runtime_error("rclone ended with status " + std::to_string(got->status));
  }

  // Seconds the last deploy spent reading (the remote's list, the site's
  // hashes, the probe for foreign files), sending, and deleting and
  // writing the list.
  double reading_s = 0, sending_s = 0, closing_s = 0;

  deploy::Summary Deploy(const std::string& to) {
    const auto start = Clock::now();
    std::optional<Clock::time_point> sending, closing;  // when each stage began
    auto done = deploy::Deploy(
        util::Context(),
        {.dir = site->www, .scratch = "", .exclude = [&](std::string_view rel) {
           return excluded.contains(std::string(rel));
         }},
        {.remote = to, .replace_foreign = false, .extra_args = {}, .env = {}, .object_storage = true},
        [&](const deploy::Progress& p) {
          if (p.stage == deploy::Progress::Stage::Sending && !sending) sending = Clock::now();
          if (p.stage == deploy::Progress::Stage::Deleting && !closing) closing = Clock::now();
        });
    if (!done) throw std::runtime_error(done.error().text());
    const auto end = Clock::now();
    reading_s = Seconds(sending.value_or(end) - start);
    sending_s = Seconds(closing.value_or(end) - sending.value_or(end));
    closing_s = Seconds(end - closing.value_or(end));
    remote = to;
    return *done;
  }

  util::Status Publish(const render::Options& opts) {
    TRY(renderer->Website(opts));
    renderer->Settle();
    excluded = TRY(renderer->Unpublished());
    return {};
  }
};

World& TheWorld() {
  static std::unique_ptr<World> w;
  if (w) return *w;
  w = std::make_unique<World>();
  // rclone reads no configuration of the machine's.
  testutil::WriteFile(w->scratch / "rclone.conf", "");
  ::setenv("RCLONE_CONFIG", (w->scratch / "rclone.conf").c_str(), 1);
  w->server = std::make_unique<deploytest::S3Server>("site", /*log_requests=*/true);
  if (!w->server->error().empty()) throw std::runtime_error(w->server->error());
  w->server->Configure(kRemote);
  w->site = deploytest::BuildBigSite(1000, 4000, 3000);
  auto theme = theme::Load(*w->site->db, "zebra");
  if (!theme) throw std::runtime_error(theme.error().text());
  auto renderer = render::NewRenderer(*w->site->db, std::move(*theme));
  if (!renderer) throw std::runtime_error(renderer.error().text());
  w->renderer = std::move(*renderer);
  if (auto st = w->Publish({.Since = {}, .Clean = true}); !st) throw std::runtime_error(st.error().text());
  return *w;
}

void Quiet() { util::log::SetLevel(util::log::Level::Warn); }

void BM_FirstDeploy(benchmark::State& state) {
  Quiet();
  World& w = TheWorld();
  double deploy_s = 0, sync_s = 0, sync16_s = 0, reading_s = 0, sending_s = 0, closing_s = 0, groups_s = 0;
  size_t files = 0, bytes = 0;
  int turn = 0;
  // The deploy's two groups as lists for rclone run by hand.
  const auto site = deploy::SiteFiles(w.site->www, [&](std::string_view rel) {
    return w.excluded.contains(std::string(rel));
  });
  if (!site) throw std::runtime_error(site.error().text());
  const deploy::Plan plan = deploy::MakePlan(*site, {}, {});
  std::vector<std::string> lists;
  for (const auto* group : {&plan.assets, &plan.pages}) {
    std::string text;
    for (const auto& path : *group) text += path + "\n";
    lists.push_back(w.scratch / ("group-" + std::to_string(lists.size())));
    testutil::WriteFile(lists.back(), text);
  }
  const std::vector<std::string> sync_args{"sync", "--exclude", "/" + std::string(render::kManifestName), w.site->www};
  for (auto _ : state) {
    const std::string deploy_to = w.FreshBucket("deploy");
    const std::string sync_to = w.FreshBucket("sync");
    const std::string sync16_to = w.FreshBucket("sync16");
    const std::string groups_to = w.FreshBucket("groups");
    // The two groups one after the other, sent as the deploy sends them.
    const auto g0 = Clock::now();
    for (const auto& list : lists) {
      World::Rclone({"copy", "--transfers", "16", "--no-check-dest", "--files-from-raw", list, w.site->www, groups_to});
    }
    groups_s += Seconds(Clock::now() - g0);
    // The server slows a little as it fills, so the three take turns at
    // each place.
    for (int step = 0; step < 3; ++step) {
      const auto t0 = Clock::now();
      switch ((step + turn) % 3) {
        case 0: {
          const auto summary = w.Deploy(deploy_to);
          deploy_s += Seconds(Clock::now() - t0);
          files = summary.sent.size();
          bytes = summary.bytes_sent;
          reading_s += w.reading_s;
          sending_s += w.sending_s;
          closing_s += w.closing_s;
          break;
        }
        case 1: {
          auto args = sync_args;
          args.push_back(sync_to);
          World::Rclone(std::move(args));
          sync_s += Seconds(Clock::now() - t0);
          break;
        }
        default: {
          auto args = sync_args;
          args.insert(args.begin() + 1, {"--transfers", "16"});
          args.push_back(sync16_to);
          World::Rclone(std::move(args));
          sync16_s += Seconds(Clock::now() - t0);
        }
      }
    }
    ++turn;
    state.SetIterationTime(deploy_s / turn);
  }
  state.counters["deploy_s"] = deploy_s / turn;
  state.counters["sync_s"] = sync_s / turn;
  state.counters["ratio"] = deploy_s / sync_s;
  state.counters["sync16_s"] = sync16_s / turn;
  state.counters["ratio16"] = deploy_s / sync16_s;
  state.counters["reading_s"] = reading_s / turn;
  state.counters["sending_s"] = sending_s / turn;
  state.counters["closing_s"] = closing_s / turn;
  state.counters["groups_s"] = groups_s / turn;
  state.counters["files"] = static_cast<double>(files);
  state.counters["mb"] = static_cast<double>(bytes) / (1 << 20);
}

BENCHMARK(BM_FirstDeploy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_NothingChanged(benchmark::State& state) {
  Quiet();
  World& w = TheWorld();
  size_t sent = 0, listings = 0;
  for (auto _ : state) {
    const size_t before = Count(w.server->Log(), "Fetched bucket");
    const auto summary = w.Deploy(w.remote);
    state.PauseTiming();
    sent += summary.sent.size();
    listings += Count(w.server->Log(), "Fetched bucket") - before;
    state.ResumeTiming();
  }
  state.counters["sent"] = static_cast<double>(sent);
  state.counters["listings"] = static_cast<double>(listings);
  if (sent != 0) state.SkipWithError("a deploy with nothing changed sent files");
  if (listings != 0) state.SkipWithError("a deploy with nothing changed listed the remote");
}

BENCHMARK(BM_NothingChanged)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_OneSave(benchmark::State& state) {
  Quiet();
  World& w = TheWorld();
  double pass_s = 0, deploy_s = 0;
  size_t sent = 0, listings = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const stor::Time since = stor::Time::Now();
    const int n = ++w.saves;
    deploytest::SaveText(*w.site, w.site->posts[(n * 97) % w.site->posts.size()],
                         "A note written again, " + std::to_string(n) + " times over.");
    if (auto st = w.Publish({.Since = since, .Clean = false}); !st) state.SkipWithError(st.error().text().c_str());
    const auto t1 = Clock::now();
    state.PauseTiming();
    const size_t before = Count(w.server->Log(), "Fetched bucket");
    state.ResumeTiming();
    const auto summary = w.Deploy(w.remote);
    const auto t2 = Clock::now();
    state.PauseTiming();
    pass_s += Seconds(t1 - t0);
    deploy_s += Seconds(t2 - t1);
    sent += summary.sent.size();
    listings += Count(w.server->Log(), "Fetched bucket") - before;
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["pass_ms"] = pass_s / n * 1000;
  state.counters["deploy_ms"] = deploy_s / n * 1000;
  state.counters["sent"] = static_cast<double>(sent) / n;
  state.counters["listings"] = static_cast<double>(listings) / n;
}

BENCHMARK(BM_OneSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
