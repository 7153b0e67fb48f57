// Cost of one media tool run through the launcher and its sandbox, beside
// the same ffmpeg run started directly, on a one-second 64x48 video.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "ffmpeg/args.h"
#include "ffmpeg/ffmpeg.h"
#include "ffmpeg/launcher.h"

namespace {

// Runs argv[0] and waits for it to end, so a caller that times this call times the child's whole
// run. Returns the exit code, or -1 when the spawn fails or a signal ends the child. argv must not
// be empty, and argv[0] must be a path, because posix_spawn doesn't search PATH.
int Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers borrow argv's strings, which outlive the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Setup {
  std::string dir, input;
  Setup() {
    // mkdtemp overwrites the X's in place, so it needs a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "plinthwick-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir = tmpl;
    input = dir + "/in.mp4";
    // Ten 64x48 frames with a one-second tone and a title tag.
    if (Spawn({"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
               "testsrc=size=64x48:duration=1:rate=10", "-f", "lavfi", "-i", "sine=duration=1", "-c:v", "mpeg4",
               "-c:a", "aac", "-shortest", "-metadata", "title=x", input}) != 0) {
      throw std::runtime_error("making the input failed");
    }
    ffmpeg::LauncherConfig config;
    config.tmp_dir = dir;
    ffmpeg::SetLauncher(ffmpeg::StartLauncher(config).value());
  }
  // Runs at process exit, as Shared() holds the object in a static; the launcher is unset before
  // its folder goes.
  ~Setup() {
    ffmpeg::SetLauncher(nullptr);
    std::filesystem::remove_all(dir);
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_ClearVideoSandboxed(benchmark::State& state) {
  Setup& s = Shared();
  util::Context ctx;
  for (auto _ : state) {
    if (auto st = ffmpeg::ClearVideo(ctx, s.input, s.dir + "/out.mp4"); !st) state.SkipWithError(st.error().text().c_str());
  }
}
BENCHMARK(BM_ClearVideoSandboxed)->Unit(benchmark::kMillisecond);

void BM_ClearVideoDirect(benchmark::State& state) {
  Setup& s = Shared();
  std::vector<std::string> argv = {"/usr/bin/ffmpeg"};
  // The same operation as the sandboxed run, prepared outside the timed loop. Arguments() leaves
  // out the program, so its path goes in first.
  for (auto& a : ffmpeg::Arguments(ffmpeg::Op::ClearVideo, s.input, s.dir + "/direct.mp4")) argv.push_back(a);
  for (auto _ : state) {
    if (Spawn(argv) != 0) state.SkipWithError("ffmpeg failed");
  }
}
BENCHMARK(BM_ClearVideoDirect)->Unit(benchmark::kMillisecond);

void BM_VideoDimensionsSandboxed(benchmark::State& state) {
  Setup& s = Shared();
  util::Context ctx;
  for (auto _ : state) {
    if (auto d = ffmpeg::VideoDimensions(ctx, s.input); !d) state.SkipWithError(d.error().text().c_str());
  }
}
BENCHMARK(BM_VideoDimensionsSandboxed)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the setup can come before the library's own start.
int main(int argc, char** argv) {
  Shared();  // the launcher is forked while the process has one thread
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
