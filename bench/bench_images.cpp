// Image hot paths: an upload becoming its stored master, and one picture's
// published variant set. Each is measured in process and, for comparison,
// as the same work done by the vips command-line tools (one process per
// step, as a shell script would do it).
//
// Inputs are made here (photo-like, so encoders have real work) unless
// PLINTHWICK_BENCH_JPEG (a JPEG upload) and PLINTHWICK_BENCH_MASTER (a WebP
// master) name files to use instead.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <unistd.h>
#include <vips/vips8>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "img/codec.h"
#include "img/transform.h"

namespace {

namespace fs = std::filesystem;
using vips::VImage;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Smooth gradients, texture and noise: compresses like a photograph.
std::string MakePhotoJPEG(int w, int h, int orientation) {
  img::Init();
  VImage xy = VImage::xyz(w, h);
  VImage x = xy[0], y = xy[1];
  VImage wave = ((x / 37.0).sin() + (y / 53.0).cos()) * 40.0;
  VImage r = x * (200.0 / w) + wave;
  VImage g = y * (180.0 / h) + wave * 0.5 + 30;
  VImage b = (x + y) * (120.0 / (w + h)) + 60 - wave * 0.3;
  VImage noise = VImage::gaussnoise(w, h, VImage::option()->set("sigma", 12.0));
  VImage rgb = (r.bandjoin(g).bandjoin(b) + noise).cast(VIPS_FORMAT_UCHAR);
  rgb = rgb.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  rgb.set(VIPS_META_ORIENTATION, orientation);
  void* buf = nullptr;
  size_t size = 0;
  rgb.write_to_buffer(".jpg[Q=92]", &buf, &size);
  std::string out(static_cast<char*>(buf), size);
  g_free(buf);
  return out;
}

struct Inputs {
  std::string dir;     // scratch folder for the command-line runs
  std::string jpeg;    // the upload
  std::string master;  // a stored master (WebP)
  std::string jpeg_path, master_path;
};

const Inputs& GetInputs() {
  static const Inputs in = [] {
    Inputs i;
    std::string tmpl = (fs::temp_directory_path() / "plinthwick-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    i.dir = tmpl;
    const char* jpeg = std::getenv("PLINTHWICK_BENCH_JPEG");
    i.jpeg = jpeg != nullptr ? ReadFile(jpeg) : MakePhotoJPEG(4000, 3000, 6);
    const char* master = std::getenv("PLINTHWICK_BENCH_MASTER");
    if (master != nullptr) {
      i.master = ReadFile(master);
    } else {
      auto photo = img::Decode("image/jpeg", MakePhotoJPEG(1280, 960, 1)).value();
      i.master = img::Encode("image/webp", photo, img::Quality::Top).value();
    }
    i.jpeg_path = i.dir + "/upload.jpg";
    i.master_path = i.dir + "/master.webp";
    WriteFile(i.jpeg_path, i.jpeg);
    WriteFile(i.master_path, i.master);
    return i;
  }();
  return in;
}

// The upload pipeline: orientation from EXIF, decode (reduced on load where
// the format allows), turn upright, fit into 1280, WebP at quality 90.
std::string UploadMaster(const std::string& jpeg) {
  auto meta = img::ReadMeta("image/jpeg", jpeg).first;
  auto header = img::ReadHeader("image/jpeg", jpeg).value();
  bool swaps = meta.Orientation >= 5 && meta.Orientation <= 8;
  int ow = swaps ? header.Height : header.Width, oh = swaps ? header.Width : header.Height;
  auto [tw, th] = img::Size::Large.Dimensions(ow, oh);
  auto decoded = img::DecodeAtLeast("image/jpeg", jpeg, swaps ? th : tw, swaps ? tw : th).value();
  img::Image upright = img::ResizeTo(img::Orient(decoded, meta.Orientation), tw, th);
  return img::Encode("image/webp", upright, img::Quality::Top).value();
}

// One variant of a decoded master: 0 censor, 1 teaser, 2 small, 3 medium, 4 large.
size_t Variant(const img::Image& im, int which) {
  switch (which) {
    case 0: return img::Encode("image/webp", img::BlurInto(im, 10, img::Size::Medium), img::Quality::Low)->size();
    case 1: return img::Encode("image/webp", img::BlurInto(im, 100, img::Size::Medium), img::Quality::Low)->size();
    case 2: return img::Encode("image/webp", img::Resize(im, img::Size::Small), img::Quality::Low)->size();
    case 3: return img::Encode("image/webp", img::Resize(im, img::Size::Medium), img::Quality::Med)->size();
    default: return img::Encode("image/webp", img::Resize(im, img::Size::Large), img::Quality::High)->size();
  }
}

// One picture's variant set: censor, teaser, small, medium, large.
size_t VariantSet(const std::string& master) {
  img::Image im = img::Decode("image/webp", master).value();
  size_t bytes = 0;
  for (int v = 0; v < 5; ++v) bytes += Variant(im, v);
  return bytes;
}

// Each variant alone, from a master already decoded.
void BM_Variant(benchmark::State& state) {
  img::Image im = img::Decode("image/webp", GetInputs().master).value();
  for (auto _ : state) benchmark::DoNotOptimize(Variant(im, static_cast<int>(state.range(0))));
}

void BM_DecodeMaster(benchmark::State& state) {
  const Inputs& in = GetInputs();
  for (auto _ : state) benchmark::DoNotOptimize(img::Decode("image/webp", in.master).value());
}

void Run(const std::string& cmd) {
  if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

void BM_UploadMaster(benchmark::State& state) {
  const Inputs& in = GetInputs();
  size_t out = 0;
  for (auto _ : state) out = UploadMaster(in.jpeg).size();
  state.counters["master_bytes"] = static_cast<double>(out);
}

void BM_UploadMaster_CLI(benchmark::State& state) {
  const Inputs& in = GetInputs();
  std::string out = in.dir + "/cli-master.webp";
  for (auto _ : state) {
    Run("vipsthumbnail " + in.jpeg_path + " --size 1280 -o '" + out + "[Q=90,effort=4,strip]'");
  }
  state.counters["master_bytes"] = static_cast<double>(fs::file_size(out));
}

void BM_VariantSet(benchmark::State& state) {
  const Inputs& in = GetInputs();
  size_t out = 0;
  for (auto _ : state) out = VariantSet(in.master);
  state.counters["set_bytes"] = static_cast<double>(out);
}

void BM_VariantSet_CLI(benchmark::State& state) {
  const Inputs& in = GetInputs();
  const std::string& m = in.master_path;
  const std::string d = in.dir + "/";
  auto webp = [](const std::string& path, int q) { return "'" + path + "[Q=" + std::to_string(q) + ",effort=4,strip]'"; };
  auto info = img::Decode("image/webp", in.master).value();
  int w = info.Width(), h = info.Height();
  int longer = std::max(w, h);
  for (auto _ : state) {
    // censor and teaser: shrink to about k pixels and enlarge back, then fit into 640
    for (int k : {10, 100}) {
      std::string kernel = k == 100 ? "lanczos3" : "linear";
      double down = static_cast<double>(longer / (longer / k)) / longer;
      Run("vips resize " + m + " " + d + "down.v " + std::to_string(down) + " --kernel " + kernel);
      Run("vips resize " + d + "down.v " + d + "up.v " + std::to_string(1.0 / down) + " --kernel " + kernel);
      Run("vips thumbnail " + d + "up.v " + webp(d + "blur" + std::to_string(k) + ".webp", 65) + " 640");
    }
    Run("vips thumbnail " + m + " " + webp(d + "small.webp", 65) + " 320");
    Run("vips thumbnail " + m + " " + webp(d + "medium.webp", 75) + " 640");
    Run("vips thumbnail " + m + " " + webp(d + "large.webp", 85) + " 1280");
  }
  size_t bytes = 0;
  for (const char* f : {"blur10.webp", "blur100.webp", "small.webp", "medium.webp", "large.webp"}) {
    bytes += fs::file_size(d + f);
  }
  state.counters["set_bytes"] = static_cast<double>(bytes);
}

// Where the upload's time goes: each stage alone, its input ready in memory.
img::Image Materialised(const img::Image& im) { return img::Image(im.V().copy_memory()); }

void BM_UploadStage_Decode(benchmark::State& state) {
  const Inputs& in = GetInputs();
  for (auto _ : state) benchmark::DoNotOptimize(img::DecodeAtLeast("image/jpeg", in.jpeg, 960, 1280).value());
}

void BM_UploadStage_OrientResize(benchmark::State& state) {
  const Inputs& in = GetInputs();
  auto decoded = img::DecodeAtLeast("image/jpeg", in.jpeg, 960, 1280).value();
  for (auto _ : state) benchmark::DoNotOptimize(Materialised(img::ResizeTo(img::Orient(decoded, 6), 960, 1280)));
}

void BM_UploadStage_Encode(benchmark::State& state) {
  const Inputs& in = GetInputs();
  auto ready = Materialised(img::ResizeTo(img::Orient(img::DecodeAtLeast("image/jpeg", in.jpeg, 960, 1280).value(), 6), 960, 1280));
  for (auto _ : state) benchmark::DoNotOptimize(img::Encode("image/webp", ready, img::Quality::Top).value());
}

BENCHMARK(BM_DecodeMaster)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Variant)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadStage_Decode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadStage_OrientResize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadStage_Encode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadMaster)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_UploadMaster_CLI)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_VariantSet)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_VariantSet_CLI)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
