// The list page's multi-file upload against the console served on
// 127.0.0.1 in this process: 100 photo-like 4000 × 3000 JPEGs (quality 90)
// posted in one request. Timed from sending the request to its answer
// (answer_s), and on until every picture variant is written (written_s:
// the renderer publishes the stored posts after the answer). Every
// iteration starts on an empty site; the answer must be 302 and the site
// must then hold 100 posts with every variant written.
//
// Beside each, its floor from the same run: the same work done by our own
// code alone, without the server, the database or the passes, on one
// thread per core the process may run on (so pinned to two cores, two
// threads): the conversions alone (conv_floor_s), and the conversions with
// every variant's encode (conv_variants_floor_s: the master decoded once,
// each variant resized and encoded as the image writer does, files not
// written). The ratios are answer_x and written_x.
//
// To see where the time goes, the same work in pieces: one such file in a
// request of its own; the conversion alone (decode, turn upright, fit into
// 1280 × 1280, encode the WebP master); and the publishing pass after one
// converted post is saved.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <httplib.h>
#include <vips/vips8>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "img/codec.h"
#include "render/filepath.h"
#include "render/image.h"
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

  // Posts the multipart body, made beforehand: the time is the server's,
  // not the client's assembling of it.
  httplib::Result Upload(const std::string& body, const std::string& content_type) const {
    httplib::Client c("127.0.0.1", server->Port());
    c.set_read_timeout(600);
    c.set_write_timeout(600);
    return c.Post("/admin/post/upload/", body, content_type);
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

// Whether every picture variant of the stored posts is in the destination.
bool AllVariantsWritten(const Served& served) {
  auto posts = stor::post::FetchList(*served.db);
  if (!posts) return false;
  const std::string dest = served.renderer->Dest();
  for (const auto& p : *posts) {
    for (const auto& l : p.Img.Links().Slice()) {
      struct stat st {};
      if (l->kind() == lnk::Kind::Img && ::stat(render::FilePath(dest, *l).c_str(), &st) != 0) return false;
    }
  }
  return true;
}

// Runs work(i) for i in [0, n) on one thread per core the process may run
// on, each taking the next i; the seconds it took and the first failure.
std::pair<double, std::string> OnEveryCore(int n, const std::function<std::string(int)>& work) {
  std::atomic<int> next = 0;
  std::mutex mu;
  std::string failed;
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (unsigned c = 0; c < render::DefaultImgWorkers(); ++c) {
    threads.emplace_back([&] {
      for (int i; (i = next++) < n;) {
        if (std::string err = work(i); !err.empty()) {
          std::lock_guard lock(mu);
          if (failed.empty()) failed = err;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), failed};
}

// The conversion of an uploaded file, as the upload does it.
std::string Convert(const std::string& jpeg, stor::post::Post& p) {
  util::Context ctx;
  util::MemReader r(jpeg);
  if (auto st = p.Img.ImgInput(ctx, "image/jpeg", r); !st) return st.error().text();
  return "";
}

// Every variant of a converted picture as the image writer makes it (no
// watermark): its master decoded once, each view treated, fitted
// (render::Fitter) and encoded; nothing is written.
std::string EncodeVariants(stor::DB& db, stor::post::Post& p) {
  auto bytes = p.Img.ImgData(db);
  if (!bytes) return bytes.error().text();
  auto master = img::Decode(p.Img.Mime, *bytes);
  if (!master) return master.error().text();
  render::Fitter fitter(*master);
  for (const auto& l : p.Img.Links().Slice()) {
    if (l->kind() != lnk::Kind::Img) continue;
    const auto& meta = static_cast<const lnk::Img&>(*l).Meta();
    auto encoded = img::Encode(meta.Mime(), fitter.Unmarked(meta.Variant, meta.Size), meta.Qual);
    if (!encoded) return encoded.error().text();
    benchmark::DoNotOptimize(encoded->data());
  }
  return "";
}

// The multipart body of form as a browser sends it.
constexpr std::string_view kBoundary = "----plinthwick-bench-7f3a9c2e51d04b68";
std::string Body(const httplib::MultipartFormDataItems& form) {
  std::string body;
  for (const auto& f : form) {
    if (f.content.find(kBoundary) != std::string::npos) throw std::runtime_error("the boundary is in a file");
    body += "--";
    body += kBoundary;
    body += "\r\nContent-Disposition: form-data; name=\"" + f.name + "\"; filename=\"" + f.filename +
            "\"\r\nContent-Type: " + f.content_type + "\r\n\r\n";
    body += f.content;
    body += "\r\n";
  }
  body += "--";
  body += kBoundary;
  body += "--\r\n";
  return body;
}

void UploadIn(benchmark::State& state, int files, bool floors) {
  util::log::SetLevel(util::log::Level::Warn);
  const auto form = Form(files);
  const std::string body = Body(form);
  const std::string content_type = "multipart/form-data; boundary=" + std::string(kBoundary);
  std::size_t bytes = 0;
  for (const auto& f : form) bytes += f.content.size();
  double cpu_answer = 0, cpu_written = 0, answer = 0, written = 0, conv_floor = 0, variants_floor = 0;
  for (auto _ : state) {
    if (floors) {
      testutil::ScratchDir dir;
      auto db = testutil::MigratedDB(dir);
      std::vector<stor::post::Post> posts(static_cast<size_t>(files));
      auto [conv_s, conv_err] = OnEveryCore(files, [&](int i) {
        return Convert(form[static_cast<size_t>(i)].content, posts[static_cast<size_t>(i)]);
      });
      std::vector<stor::post::Post> again(static_cast<size_t>(files));
      auto [both_s, both_err] = OnEveryCore(files, [&](int i) {
        auto& p = again[static_cast<size_t>(i)];
        if (std::string err = Convert(form[static_cast<size_t>(i)].content, p); !err.empty()) return err;
        return EncodeVariants(*db, p);
      });
      if (!conv_err.empty() || !both_err.empty()) return state.SkipWithError((conv_err + both_err).c_str());
      conv_floor += conv_s;
      variants_floor += both_s;
    }
    auto served = std::make_unique<Served>();
    const double cpu0 = CPUSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    auto res = served->Upload(body, content_type);
    const double answered = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    answer += answered;
    cpu_answer += CPUSeconds() - cpu0;
    served->renderer->Settle();
    written += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu_written += CPUSeconds() - cpu0;
    state.SetIterationTime(answered);
    if (!res) {
      state.SkipWithError(("transport error: " + httplib::to_string(res.error())).c_str());
    } else if (res->status != 302) {
      state.SkipWithError(("status " + std::to_string(res->status) + ": " + res->body).c_str());
    } else if (served->Posts() != static_cast<size_t>(files)) {
      state.SkipWithError((std::to_string(served->Posts()) + " posts stored").c_str());
    } else if (!AllVariantsWritten(*served)) {
      state.SkipWithError("a variant is missing once settled");
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["files"] = files;
  state.counters["request_mb"] = static_cast<double>(bytes) / 1e6;
  state.counters["answer_s"] = answer / n;
  state.counters["written_s"] = written / n;
  state.counters["cpu_s_answer"] = cpu_answer / n;
  state.counters["cpu_s_written"] = cpu_written / n;
  state.counters["cores_used"] = written > 0 ? cpu_written / written : 0;
  if (floors) {
    state.counters["conv_floor_s"] = conv_floor / n;
    state.counters["conv_variants_floor_s"] = variants_floor / n;
    state.counters["answer_x"] = answer / conv_floor;
    state.counters["written_x"] = written / variants_floor;
  }
}

// The benchmark's own time is the answer's (manual time); the rest are
// counters.
void BM_BulkUpload(benchmark::State& state) { UploadIn(state, kFiles, true); }
BENCHMARK(BM_BulkUpload)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void BM_UploadOne(benchmark::State& state) { UploadIn(state, 1, false); }
BENCHMARK(BM_UploadOne)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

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
