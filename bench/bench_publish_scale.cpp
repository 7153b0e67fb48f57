// Full publishing passes on sites of realistic shape, and what they cost.
//
// Every site here has the same shape: N published posts, one hour apart,
// each on one of 10 feeds and carrying 1 to 3 of 50 tags, each with a short
// Markdown text and a picture. Only the pictures differ:
//
//   photo  - made at upload from a 4000 × 3000 JPEG, so the stored master is
//            1280 × 960 and the pass writes five variants of each;
//   small  - made from a 64 × 48 JPEG (three variants each), so that the
//            pages, not the encoder, dominate.
//
// A site is built once per process (one transaction; each distinct upload
// goes through the picture input once and the posts share copies of the
// result under their own IDs), and the clock is then let pass into the next
// second, so that files the passes write are newer than every item, as the
// up-to-date test of the image writer requires.
//
// The benchmarks:
//
//   BM_ColdPhotoPass  a full pass into an empty destination (every variant
//                     encoded), and beside it in the same iteration its
//                     floor: each post's master decoded once and its
//                     variants' pixels, made beforehand, encoded, on as many
//                     threads as the pass's pool has. floor_ms and ratio
//                     (pass / floor) compare wall time; pass_cpu_s,
//                     floor_cpu_s and cpu_ratio the processor time of the
//                     whole process, which other work on the machine
//                     disturbs less. encode_ms and encode_cpu_s are the
//                     encodes alone, without the decodes.
//   BM_ScalePass      a full pass into an empty destination of a small-picture
//                     site: peak_rss_mb is the peak resident memory during
//                     the pass (the peak is reset just before it;
//                     rss_before_mb is what was resident then), max_fds the
//                     most open descriptors seen by a thread that counts them
//                     every 2 ms (fds_before: the count before the pass).
//   BM_WarmPass       a full pass, as at start-up, when nothing changed since
//                     the last one and the destination is complete: pages
//                     are rendered again, no picture is encoded (checked: the
//                     benchmark fails when a variant's file was rewritten).
//                     A site not yet published gets a cold pass first, which
//                     for 1,000 photos takes minutes.
//
// build_s is how long building the site took. What earlier benchmarks of
// the process leave resident (sites stay open; the allocator keeps memory
// it was given back) counts in rss_before_mb and the peak, so for memory
// figures run one size per process, e.g.
// --benchmark_filter='BM_ScalePass/posts:10000/'.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vips/vips8>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "img/codec.h"
#include "img/transform.h"
#include "render/image.h"
#include "render/renderer.h"
#include "stor/feed/feed.h"
#include "stor/post/post.h"
#include "render/refs.h"
#include "stor/site/site.h"
#include "stor/tag/tag.h"
#include "testutil/db.h"
#include "testutil/images.h"
#include "theme/theme.h"
#include "util/context.h"
#include "util/log/log.h"
#include "util/reader.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// --- What the process uses ----------------------------------------------------

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// User plus system processor time of every thread of the process so far.
double CPUSeconds() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(ru.ru_utime) + s(ru.ru_stime);
}

// A "Name:   1234 kB" line of /proc/self/status in MB: VmRSS is what is
// resident now, VmHWM the peak since start or since ResetPeakRSS.
double StatusMB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024;
  }
  return 0;
}

// Lowers the peak resident size (VmHWM) to the current one, so that it
// tells the peak of what follows. False when the system refuses.
bool ResetPeakRSS() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return out.good();
}

// The descriptors open now, not counting the one that reads the list.
int OpenFDs() {
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  int n = 0;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(d);
  return n - 1;
}

// Counts the open descriptors every 2 ms on a thread of its own, from
// construction until Stop.
class FDSampler {
 public:
  FDSampler() : thread_([this] { Run(); }) {}
  ~FDSampler() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int Max() const { return max_; }
  int Samples() const { return samples_; }

 private:
  void Run() {
    while (!stop_) {
      max_ = std::max(max_.load(), OpenFDs());
      ++samples_;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::atomic<bool> stop_{false};
  std::atomic<int> max_{0};
  std::atomic<int> samples_{0};
  std::thread thread_;
};

// --- The sites ----------------------------------------------------------------

constexpr int kFeeds = 10;
constexpr int kTags = 50;

enum class Pictures { Photo, Small };

struct Site {
  testutil::ScratchDir dir;
  std::unique_ptr<stor::DB> db;
  stor::site::Site settings;
  theme::Theme theme;
  int posts = 0;
  // The distinct stored pictures; post i has a copy of masters[i % size].
  std::vector<stor::img::Img> masters;
  double build_s = 0;
  bool published = false;  // a full pass has completed the destination
};

// Distinct pictures of one size: a photo-like picture turned four ways,
// each a JPEG at quality 90 as a camera or editor would save it.
std::vector<std::string> Uploads(int w, int h) {
  const img::Image photo = testutil::Photo(w, h);
  std::vector<std::string> out;
  for (img::Orientation o : {1, 2, 3, 4}) out.push_back(testutil::SaveAs(img::Orient(photo, o), ".jpg[Q=90]"));
  return out;
}


std::unique_ptr<Site> Build(Pictures kind, int posts) {
  const auto start = Clock::now();
  auto s = std::make_unique<Site>();
  s->posts = posts;
  s->db = testutil::MigratedDB(s->dir);
  s->settings = stor::site::New();
  s->settings.DestPath = s->dir / "www";

  for (const std::string& jpeg : kind == Pictures::Photo ? Uploads(4000, 3000) : Uploads(64, 48)) {
    stor::img::Img im;
    util::Context ctx;
    util::MemReader r(jpeg);
    if (!im.ImgInput(ctx, "image/jpeg", r)) throw std::runtime_error("picture input failed");
    s->masters.push_back(std::move(im));
  }

  auto tx = s->db->Begin().value();
  auto check = [](const util::Status& st, const char* what) {
    if (!st) throw std::runtime_error(std::string(what) + ": " + st.error().text());
  };
  check(s->settings.Update(tx), "saving settings");
  std::vector<stor::feed::Feed> feeds(kFeeds);
  for (int i = 0; i < kFeeds; ++i) {
    feeds[i].ID = stor::NewID();
    feeds[i].Name = "Series " + std::to_string(i);
    feeds[i].Desc = "Works of series " + std::to_string(i);
    check(feeds[i].Save(tx), "saving a feed");
  }
  std::vector<stor::tag::Tag> tags(kTags);
  for (int i = 0; i < kTags; ++i) {
    tags[i].ID = stor::NewID();
    tags[i].Name = "tag" + std::to_string(i);
    check(tags[i].Save(tx), "saving a tag");
  }
  const std::int64_t first = stor::Time::Now().Unix() - 3600LL * (posts + 1);
  for (int i = 0; i < posts; ++i) {
    stor::post::Post p;
    p.ID = stor::NewID();
    p.Name = "Work " + std::to_string(i);
    p.Body = "A *short* note on work " + std::to_string(i) + ", with a [link](https://example.org/" +
             std::to_string(i) + ").";
    p.Pub = stor::NullTime{stor::Time::FromUnix(first + 3600LL * i), true};
    const auto& f = feeds[i % kFeeds];
    p.Feed = stor::item::Feed(f.ID, f.Mod, f.Link, f.Name);
    // 1 to 3 distinct tags, spread over all of them.
    for (int k = 0; k <= i % 3; ++k) p.Tags.push_back(tags[(i + 17 * k) % kTags]);
    p.Img = s->masters[i % s->masters.size()];
    p.Img.ID = stor::NewID();
    check(p.Save(tx), "saving a post");
    check(render::SaveRefs(tx, p), "saving a post's references");
  }
  check(tx.Commit(), "commit");
  s->theme = theme::Load(*s->db, "zebra").value();
  testutil::NextSecond();  // files the passes write are then newer than every item
  s->build_s = Seconds(Clock::now() - start);
  return s;
}

Site& SiteOf(Pictures kind, int posts) {
  static std::map<std::pair<Pictures, int>, std::unique_ptr<Site>> sites;
  auto& s = sites[{kind, posts}];
  if (!s) s = Build(kind, posts);
  return *s;
}

// One full pass with cleaning, as at start-up, by a renderer made for it.
util::Status FullPass(Site& site) {
  render::Renderer r(*site.db, stor::Time::Now(), site.settings, site.theme);
  auto st = r.Website({.Clean = true});
  if (st) site.published = true;
  return st;
}

// The modification times of the published picture variants, by path.
std::map<std::string, std::int64_t> VariantTimes(const Site& site) {
  std::map<std::string, std::int64_t> out;
  for (const auto& e : fs::recursive_directory_iterator(site.settings.DestPath)) {
    const auto ext = e.path().extension();
    if (!e.is_regular_file() || (ext != ".webp" && ext != ".jpg")) continue;
    struct stat st {};
    if (::stat(e.path().c_str(), &st) == 0) out[e.path()] = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
  }
  return out;
}

// The number of variant files a complete destination holds.
std::size_t ExpectedVariants(const Site& site) {
  std::size_t n = 0;
  for (int i = 0; i < site.posts; ++i) n += site.masters[i % site.masters.size()].Links().Slice().size();
  return n;
}

// --- The encode floor ---------------------------------------------------------

// One encode of the floor: a variant's pixels and how the pass encodes them.
struct Variant {
  img::Image pixels;
  lnk::ImgMeta meta;
};

// For each master, its variants' pixels exactly as the pass makes them
// (decoded once, treated and fitted, no watermark), held in memory so that encoding them
// does no other work.
std::vector<std::vector<Variant>> VariantPixels(Site& site) {
  std::vector<std::vector<Variant>> out;
  for (auto& master : site.masters) {
    const std::string_view bytes = master.ImgData(*site.db).value();
    render::Fitter fitter(img::Decode(master.Mime, bytes).value());
    std::vector<Variant> variants;
    for (const auto& l : master.Links().Slice()) {
      const auto& meta = static_cast<const lnk::Img&>(*l).Meta();
      img::Image v = fitter.Unmarked(meta.Variant, meta.Size);
      variants.push_back({img::Image(v.V().copy_memory()), meta});
    }
    out.push_back(std::move(variants));
  }
  return out;
}

// The stored masters' bytes, read once, by master.
std::vector<std::string> MasterBytes(Site& site) {
  std::vector<std::string> out;
  for (auto& master : site.masters) out.emplace_back(master.ImgData(*site.db).value());
  return out;
}

// Does every post's share of the floor on `threads` threads, each taking the
// next post in turn, with vips' own threads set as the pass sets them: the
// post's master decoded once when masters is given, then its variants'
// pixels encoded. Returns the bytes produced.
std::size_t EncodeAll(const Site& site, const std::vector<std::vector<Variant>>& pixels, unsigned threads,
                      const std::vector<std::string>* masters = nullptr) {
  vips_concurrency_set(static_cast<int>(std::max(1u, render::DefaultImgWorkers() / threads)));
  std::atomic<int> next{0};
  std::atomic<std::size_t> bytes{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int i; (i = next++) < site.posts;) {
        const std::size_t k = static_cast<std::size_t>(i) % pixels.size();
        if (masters != nullptr) {
          auto decoded = img::Decode(site.masters[k].Mime, (*masters)[k]);
          if (!decoded) failed = true;
          else benchmark::DoNotOptimize(decoded->Width());
        }
        for (const Variant& e : pixels[k]) {
          auto out = img::Encode(e.meta.Mime(), e.pixels, e.meta.Qual);
          if (!out) failed = true;
          else bytes += out->size();
        }
      }
    });
  }
  for (auto& t : pool) t.join();
  if (failed) throw std::runtime_error("a decode or encode of the floor failed");
  return bytes;
}

// --- Benchmarks ---------------------------------------------------------------

void Quiet() { util::log::SetLevel(util::log::Level::Warn); }

void BM_ColdPhotoPass(benchmark::State& state) {
  Quiet();
  Site& site = SiteOf(Pictures::Photo, static_cast<int>(state.range(0)));
  const auto pixels = VariantPixels(site);
  const auto masters = MasterBytes(site);
  double pass_s = 0, pass_cpu = 0, floor_s = 0, floor_cpu = 0, encode_s = 0, encode_cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(site.settings.DestPath);
    const double cpu0 = CPUSeconds();
    const auto t0 = Clock::now();
    state.ResumeTiming();
    if (auto st = FullPass(site); !st) state.SkipWithError(st.error().text().c_str());
    state.PauseTiming();
    pass_s += Seconds(Clock::now() - t0);
    pass_cpu += CPUSeconds() - cpu0;

    const double cpu1 = CPUSeconds();
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(EncodeAll(site, pixels, render::DefaultImgWorkers(), &masters));
    floor_s += Seconds(Clock::now() - t1);
    floor_cpu += CPUSeconds() - cpu1;
    const double cpu2 = CPUSeconds();
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(EncodeAll(site, pixels, render::DefaultImgWorkers()));
    encode_s += Seconds(Clock::now() - t2);
    encode_cpu += CPUSeconds() - cpu2;
    state.ResumeTiming();
  }
  if (VariantTimes(site).size() != ExpectedVariants(site)) state.SkipWithError("the pass left variants out");
  const double n = static_cast<double>(state.iterations());
  state.counters["posts"] = site.posts;
  state.counters["build_s"] = site.build_s;
  state.counters["floor_ms"] = floor_s / n * 1000;
  state.counters["ratio"] = pass_s / floor_s;
  state.counters["pass_cpu_s"] = pass_cpu / n;
  state.counters["floor_cpu_s"] = floor_cpu / n;
  state.counters["cpu_ratio"] = pass_cpu / floor_cpu;
  state.counters["encode_ms"] = encode_s / n * 1000;
  state.counters["encode_cpu_s"] = encode_cpu / n;
  state.counters["threads"] = render::DefaultImgWorkers();
}

BENCHMARK(BM_ColdPhotoPass)->ArgName("posts")->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ScalePass(benchmark::State& state) {
  Quiet();
  Site& site = SiteOf(Pictures::Small, static_cast<int>(state.range(0)));
  double peak = 0, before = 0;
  int max_fds = 0, fds_before = 0, samples = 0;
  bool reset = true;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(site.settings.DestPath);
    fds_before = OpenFDs();
    reset = ResetPeakRSS() && reset;
    before = StatusMB("VmRSS");
    auto sampler = std::make_unique<FDSampler>();
    state.ResumeTiming();
    if (auto st = FullPass(site); !st) state.SkipWithError(st.error().text().c_str());
    state.PauseTiming();
    sampler->Stop();
    peak = std::max(peak, StatusMB("VmHWM"));
    max_fds = std::max(max_fds, sampler->Max());
    samples += sampler->Samples();
    state.ResumeTiming();
  }
  if (VariantTimes(site).size() != ExpectedVariants(site)) state.SkipWithError("the pass left variants out");
  state.counters["posts"] = site.posts;
  state.counters["build_s"] = site.build_s;
  state.counters["rss_before_mb"] = before;
  // Without a reset the peak is the process's since it started.
  state.counters["peak_rss_mb"] = peak;
  state.counters["peak_reset"] = reset ? 1 : 0;
  state.counters["fds_before"] = fds_before;
  state.counters["max_fds"] = max_fds;
  state.counters["fd_samples"] = samples;
}

BENCHMARK(BM_ScalePass)
    ->ArgName("posts")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_WarmPass(benchmark::State& state) {
  Quiet();
  Site& site = SiteOf(state.range(0) == 1 ? Pictures::Photo : Pictures::Small, static_cast<int>(state.range(1)));
  if (!site.published) {
    if (auto st = FullPass(site); !st) {
      state.SkipWithError(st.error().text().c_str());
      return;
    }
  }
  const auto times = VariantTimes(site);
  if (times.size() != ExpectedVariants(site)) {
    state.SkipWithError("the destination is not complete");
    return;
  }
  for (auto _ : state) {
    if (auto st = FullPass(site); !st) state.SkipWithError(st.error().text().c_str());
  }
  if (VariantTimes(site) != times) state.SkipWithError("a warm pass wrote picture variants again");
  state.counters["posts"] = site.posts;
}

// One pass per repetition, so the report carries the median of the passes.
BENCHMARK(BM_WarmPass)
    ->ArgNames({"photo", "posts"})
    ->Args({1, 100})
    ->Args({1, 1000})
    ->Args({0, 100})
    ->Args({0, 1000})
    ->Args({0, 10000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
