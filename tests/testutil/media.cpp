/*
 * Generates small media files with the installed ffmpeg, describes files with ffprobe, and starts
 * or stops the media launcher for a suite. The command-line tools go through RunProgram with an
 * empty environment, and a nonzero exit is thrown together with the tool's output.
 */
#include "testutil/media.h"

#include <unistd.h>

#include <stdexcept>

#include "ffmpeg/launcher.h"
#include "testutil/testutil.h"
#include "util/tmpdir.h"

namespace testutil {

void StartMediaLauncher() {
  // Comes first because the launcher's configuration takes this directory's path.
  if (auto made = util::CreateTmpDir(); !made) throw std::runtime_error(made.error().text());
  ffmpeg::LauncherConfig config;
  config.tmp_dir = util::TmpDir();
  auto launcher = ffmpeg::StartLauncher(config);
  if (!launcher) throw std::runtime_error("cannot start the media launcher: " + launcher.error().text());
  ffmpeg::SetLauncher(*launcher);
}

void StopMediaLauncher() { ffmpeg::SetLauncher(nullptr); }

namespace {

std::string Which(const std::string& name) {
  // Looks in fixed folders because RunProgram uses execve, which does not search PATH.
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
    std::string p = std::string(dir) + name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  throw std::runtime_error(name + " not installed (scripts/deps.sh installs it)");
}

}  // namespace

void MakeWithFFmpeg(const std::vector<std::string>& args) {
  // With -y an existing file is overwritten instead of ffmpeg asking about it.
  std::vector<std::string> argv = {Which("ffmpeg"), "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto run = testutil::RunProgram(argv, "/", {});
  if (run.status != 0) throw std::runtime_error("ffmpeg failed: " + run.output);
}

void MakeVideo(const std::string& path, bool audio) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=64x48:duration=1:rate=10"};
  // Added before the output options, since ffmpeg applies options to the next file named and both
  // inputs must precede the output.
  if (audio) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
  args.insert(args.end(), {"-c:v", "mpeg4", "-shortest", "-metadata", "title=Secret title", "-metadata",
                           "location=+48.8577+002.2950/", path});
  MakeWithFFmpeg(args);
}

void MakeAudio(const std::string& path) {
  MakeWithFFmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", "-metadata", "title=Secret title", path});
}

std::string ProbeJSON(const std::string& path) {
  // RunProgram merges standard error into the output, so without "-loglevel error" ffprobe's
  // banner would be mixed into the JSON.
  auto run = testutil::RunProgram(
      {Which("ffprobe"), "-loglevel", "error", "-of", "json", "-show_format", "-show_streams", path}, "/", {});
  if (run.status != 0) throw std::runtime_error("ffprobe failed: " + run.output);
  return run.output;
}

}  // namespace testutil
