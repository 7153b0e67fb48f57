// The list page's multi-file upload against the console served on
// 127.0.0.1 in this process: 100 photo-like 4000 × 3000 JPEGs (quality 90)
// posted in one request, timed from sending the request to its answer.
// Every iteration starts on an empty site; the answer must be 302 and the
// site must then hold 100 posts.
//
// To see where the time goes, the same work in pieces: one such file in a
// request of its own; the conversion alone (decode, turn upright, fit into
// 1280 × 1280, encode the WebP master); and the publishing pass after one
// converted post is saved.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <httplib.h>
#include <vips/vips8>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "render/renderer.h"
#include "stor/post/post.h"
#include "stor/site/site.h"
#include "stor/version/version.h"
#include "testutil/db.h"
#include "testutil/images.h"
#include "testutil/testutil.h"
#include "theme/theme.h"
#include "util/context.h"
#include "util/log/log.h"
#include "util/reader.h"
#include "util/tmpdir.h"
#include "web/console.h"
#include "web/guard.h"
#include "web/server.h"

namespace {

constexpr int kFiles = 100;

// CPU time of the whole process (every thread: the server's too), in
// seconds; shows how much of the cores a step used on a shared machine.
double CPUSeconds() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(ru.ru_utime) + s(ru.ru_stime);
}

// The counters of a benchmark that did n pieces of work: process CPU
// seconds per piece, and the cores' share it used over the real time.
void CountCPU(benchmark::State& state, double cpu_s, double real_s, double n) {
  state.counters["cpu_s_each"] = cpu_s / n;
  state.counters["cores_used"] = real_s > 0 ? cpu_s / real_s : 0;
}

// A few distinct photos (the same picture flipped), made once.
const std::vector<std::string>& Photos() {
  static const std::vector<std::string> photos = [] {
    const img::Image base = testutil::Photo(4000, 3000);
    std::vector<std::string> out;
    out.push_back(testutil::SaveAs(base, ".jpg[Q=90]"));
    out.push_back(testutil::SaveAs(img::Image(base.V().flip(VIPS_DIRECTION_HORIZONTAL)), ".jpg[Q=90]"));
    out.push_back(testutil::SaveAs(img::Image(base.V().flip(VIPS_DIRECTION_VERTICAL)), ".jpg[Q=90]"));
    out.push_back(testutil::SaveAs(img::Image(base.V().rot(VIPS_ANGLE_D180)), ".jpg[Q=90]"));
    return out;
  }();
  return photos;
}

// An empty site, published, with its console served on 127.0.0.1.
struct Served {
  testutil::ScratchDir dir;
  std::unique_ptr<stor::DB> db;
  std::unique_ptr<render::Renderer> renderer;
  std::unique_ptr<web::Console> console;
  std::unique_ptr<web::Server> server;
  std::thread serving;

  Served() {
    if (!util::CreateTmpDir()) throw std::runtime_error("making the temporary directory failed");
    db = testutil::MigratedDB(dir);
    auto site = stor::site::New();
    site.URL = "https://art.example";
    site.DestPath = dir / "www";
    auto tx = db->Begin().value();
    if (!site.Update(tx) || !tx.Commit()) throw std::runtime_error("saving the settings failed");
    renderer = render::NewRenderer(*db, theme::Load(*db, "zebra").value()).value();
    if (!renderer->Website({.Clean = true})) throw std::runtime_error("full pass failed");
    console = web::Console::New(*db, *renderer, stor::version::Get(*db).value()).value();
    server = std::make_unique<web::Server>(console->GetRouter(), web::Guard{});
    if (!server->Bind("127.0.0.1", 0)) throw std::runtime_error("binding failed");
    serving = std::thread([this] { (void)server->Run(); });
    while (!server->Running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~Served() {
    server->Stop();
    serving.join();
  }

  httplib::Result Upload(const httplib::MultipartFormDataItems& form) const {
    httplib::Client c("127.0.0.1", server->Port());
    c.set_read_timeout(600);
    c.set_write_timeout(600);
    return c.Post("/admin/post/upload/", form);
  }

  size_t Posts() const {
    auto all = stor::post::FetchList(*db);
    return all ? all->size() : 0;
  }
};

// files photos as the browser sends them: field "data", named photo-N.jpg.
httplib::MultipartFormDataItems Form(int files) {
  httplib::MultipartFormDataItems form;
  const auto& photos = Photos();
  for (int i = 0; i < files; ++i) {
    form.push_back({"data", photos[static_cast<size_t>(i) % photos.size()], "photo-" + std::to_string(i) + ".jpg",
                    "image/jpeg"});
  }
  return form;
}

void UploadIn(benchmark::State& state, int files) {
  util::log::SetLevel(util::log::Level::Warn);
  const auto form = Form(files);
  std::size_t bytes = 0;
  for (const auto& f : form) bytes += f.content.size();
  double cpu = 0, real = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto served = std::make_unique<Served>();
    const double cpu0 = CPUSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    state.ResumeTiming();
    auto res = served->Upload(form);
    state.PauseTiming();
    real += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += CPUSeconds() - cpu0;
    if (!res) {
      state.SkipWithError(("transport error: " + httplib::to_string(res.error())).c_str());
    } else if (res->status != 302) {
      state.SkipWithError(("status " + std::to_string(res->status) + ": " + res->body).c_str());
    } else if (served->Posts() != static_cast<size_t>(files)) {
      state.SkipWithError((std::to_string(served->Posts()) + " posts stored").c_str());
    }
    served.reset();
    state.ResumeTiming();
  }
  CountCPU(state, cpu, real, static_cast<double>(files) * static_cast<double>(state.iterations()));
  state.counters["files"] = files;
  state.counters["request_mb"] = static_cast<double>(bytes) / 1e6;
  state.counters["s_per_file"] =
      benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_BulkUpload(benchmark::State& state) { UploadIn(state, kFiles); }
BENCHMARK(BM_BulkUpload)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_UploadOne(benchmark::State& state) { UploadIn(state, 1); }
BENCHMARK(BM_UploadOne)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The picture's input alone, without the server.
void BM_ConvertOne(benchmark::State& state) {
  const std::string& jpeg = Photos().front();
  const double cpu0 = CPUSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    stor::post::Post p;
    util::Context ctx;
    util::MemReader r(jpeg);
    if (auto st = p.Img.ImgInput(ctx, "image/jpeg", r); !st) state.SkipWithError(st.error().text().c_str());
  }
  CountCPU(state, CPUSeconds() - cpu0, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
           static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ConvertOne)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The publishing pass that follows the save of one converted post.
void BM_PublishOne(benchmark::State& state) {
  util::log::SetLevel(util::log::Level::Warn);
  Served served;
  stor::post::Post converted;
  {
    util::Context ctx;
    util::MemReader r(Photos().front());
    if (auto st = converted.Img.ImgInput(ctx, "image/jpeg", r); !st) return state.SkipWithError(st.error().text().c_str());
  }
  int n = 0;
  double cpu = 0, real = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const stor::Time since = stor::Time::Now();
    stor::post::Post p = converted;
    p.ID = stor::NewID();
    p.Img.ID = stor::NewID();
    p.Name = "photo-" + std::to_string(++n);
    auto tx = served.db->Begin().value();
    if (!p.Save(tx) || !tx.Commit()) return state.SkipWithError("saving failed");
    const double cpu0 = CPUSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    state.ResumeTiming();
    if (auto st = served.renderer->Website({.Since = since}); !st) state.SkipWithError(st.error().text().c_str());
    state.PauseTiming();
    real += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += CPUSeconds() - cpu0;
    state.ResumeTiming();
  }
  CountCPU(state, cpu, real, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PublishOne)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
