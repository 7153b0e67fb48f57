// The media operations through the whole path: the launcher, the path
// checks, the sandbox and the real ffmpeg and ffprobe.
#include "ffmpeg/ffmpeg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ffmpeg/launcher.h"
#include "testutil/media.h"
#include "testutil/testutil.h"

namespace ffmpeg {
namespace {

namespace fs = std::filesystem;
using testutil::ReadFile;
using testutil::WriteFile;

// One temporary directory with the inputs and one launcher for the suite.
class FFmpegTest : public ::testing::Test {
 protected:
  // The folder comes first because the inputs are written into it and the launcher is given its
  // path. An ASSERT that fails here fails the suite's setup.
  static void SetUpTestSuite() {
    tmp_ = new testutil::ScratchDir;
    testutil::MakeVideo(In("av.mp4"), /*audio=*/true);
    testutil::MakeVideo(In("silent.mp4"), /*audio=*/false);
    testutil::MakeAudio(In("audio.m4a"));
    WriteFile(In("text.mp4"), "this is not a video\n");
    LauncherConfig config;
    config.tmp_dir = tmp_->path();
    auto launcher = StartLauncher(config);
    ASSERT_TRUE(launcher) << launcher.error().text();
    // The launcher is set for the whole process; the operations under test take no launcher
    // argument and find it through this setting.
    SetLauncher(*launcher);
  }
  static void TearDownTestSuite() {
    // Lets go of the launcher before the folder it works in is removed.
    SetLauncher(nullptr);
    delete tmp_;
  }

  static std::string In(const std::string& name) { return *tmp_ / name; }
  // An output path of this test's own.
  static std::string Out(const std::string& ext) {
    // Uses the running test's name, so tests cannot overwrite each other's files. A test with
    // several outputs has to vary ext: "-0.mp4" gives RunsFromSeveralThreadsAtOnce-0.mp4.
    return *tmp_ / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ext);
  }

  static nlohmann::json Probe(const std::string& path) { return nlohmann::json::parse(testutil::ProbeJSON(path)); }
  // Keeps the order of the streams, so comparing with {"video", "audio"} checks their order and
  // number as well as their types.
  static std::vector<std::string> StreamTypes(const nlohmann::json& j) {
    std::vector<std::string> types;
    for (const auto& s : j["streams"]) types.push_back(s["codec_type"]);
    return types;
  }
  // ffprobe leaves "tags" out when there are none. An empty object stands in, because value()
  // throws when called on a JSON null.
  static nlohmann::json FormatTags(const nlohmann::json& j) {
    return j["format"].contains("tags") ? j["format"]["tags"] : nlohmann::json::object();
  }

  util::Context ctx_;
  static testutil::ScratchDir* tmp_;
};

testutil::ScratchDir* FFmpegTest::tmp_ = nullptr;

// Checks that the tags are there before the run; otherwise their absence afterwards would prove
// nothing.
TEST_F(FFmpegTest, ClearVideoDropsTitleAndLocationAndKeepsStreams) {
  auto before = Probe(In("av.mp4"));
  ASSERT_EQ(FormatTags(before).value("title", ""), "Secret title");  // the fixture is what we think
  ASSERT_TRUE(FormatTags(before).contains("location"));

  std::string out = Out(".mp4");
  auto st = ClearVideo(ctx_, In("av.mp4"), out);
  ASSERT_TRUE(st) << st.error().text();
  auto after = Probe(out);
  EXPECT_EQ(StreamTypes(after), (std::vector<std::string>{"video", "audio"}));
  auto tags = FormatTags(after);
  EXPECT_FALSE(tags.contains("title")) << tags;
  EXPECT_FALSE(tags.contains("location")) << tags;
  // ffprobe can list the same location again under a key with a language suffix, so both spellings
  // must be gone.
  EXPECT_FALSE(tags.contains("location-eng")) << tags;
  // A title can also sit on a single stream, where the container's tags do not show it.
  for (const auto& s : after["streams"]) EXPECT_FALSE(s.contains("tags") && s["tags"].contains("title"));

  struct stat sb {};
  ASSERT_EQ(::stat(out.c_str(), &sb), 0);
  // The mask removes the file type and keeps the permission and special bits, so exactly read and
  // write for the owner must remain.
  EXPECT_EQ(sb.st_mode & 07777, 0600u);
}

// A missing audio stream must not fail the run, unlike in ClearAudio, where the same input is an
// error.
TEST_F(FFmpegTest, ClearVideoAcceptsASilentVideo) {
  std::string out = Out(".mp4");
  auto st = ClearVideo(ctx_, In("silent.mp4"), out);
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(StreamTypes(Probe(out)), std::vector<std::string>{"video"});
}

TEST_F(FFmpegTest, ClearAudioKeepsOnlyAudio) {
  std::string out = Out(".m4a");
  auto st = ClearAudio(ctx_, In("av.mp4"), out);
  ASSERT_TRUE(st) << st.error().text();
  auto after = Probe(out);
  EXPECT_EQ(StreamTypes(after), std::vector<std::string>{"audio"});
  EXPECT_FALSE(FormatTags(after).contains("title"));
}

// A failing run reports the tool's status and its own words.
TEST_F(FFmpegTest, FailuresCarryTheToolsStatusAndText) {
  struct Case {
    const char* what;
    std::function<util::Status(const util::Context&, const std::string&, const std::string&)> op;
    const char* input;
    const char* ext;
    const char* tool_says;
  };
  // The first input is a valid video that lacks the wanted stream; the other two cannot be read as
  // media at all. Both kinds of failure must give status 1 and the tool's own text.
  const Case cases[] = {
      {"audio from a silent video", ClearAudio, "silent.mp4", ".m4a", "matches no streams"},
      {"video from text", ClearVideo, "text.mp4", ".mp4", "Invalid data found"},
      {"thumbnail from text", ThumbWebP, "text.mp4", ".webp", "Invalid data found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto st = c.op(ctx_, In(c.input), Out(c.ext));
    ASSERT_FALSE(st);
    const std::string& text = st.error().text();
    EXPECT_TRUE(text.starts_with("ffmpeg returned non-zero return code (1): ")) << text;
    EXPECT_NE(text.find(c.tool_says), std::string::npos) << text;
    // The owner reads this; the host's folders stay in the log.
    EXPECT_EQ(text.find('/'), std::string::npos) << text;
  }
  // Stands outside the table because it returns dimensions and has no output path; its failure
  // must start with the same words.
  auto dims = VideoDimensions(ctx_, In("text.mp4"));
  ASSERT_FALSE(dims);
  EXPECT_TRUE(dims.error().text().starts_with("ffmpeg returned non-zero return code (1): ")) << dims.error().text();
}

TEST_F(FFmpegTest, ThumbWebPWritesAWebPAndTruncatesAnExistingOutput) {
  std::string out = Out(".webp");
  // Much larger than the thumbnail. If the output were written over without being truncated, the
  // file would stay 200000 bytes long and end in a run of x, which the size check and the search
  // for "xxxx" would catch.
  const std::string junk(200000, 'x');
  WriteFile(out, junk);
  auto st = ThumbWebP(ctx_, In("av.mp4"), out);
  ASSERT_TRUE(st) << st.error().text();
  std::string webp = ReadFile(out);
  // Guards the substr calls below, which throw when they start past the end. A WebP file has
  // "RIFF" in bytes 0 to 3, a size in 4 to 7 and "WEBP" in 8 to 11.
  ASSERT_GE(webp.size(), 12u);
  EXPECT_EQ(webp.substr(0, 4), "RIFF");
  EXPECT_EQ(webp.substr(8, 4), "WEBP");
  EXPECT_LT(webp.size(), junk.size());
  EXPECT_EQ(webp.find("xxxx"), std::string::npos);
  auto streams = Probe(out)["streams"];
  ASSERT_EQ(streams.size(), 1u);
  // Equals the width of the source video, which the VideoDimensions test finds to be 64 by 48.
  EXPECT_EQ(streams[0]["width"], 64);
}

TEST_F(FFmpegTest, VideoDimensions) {
  auto dims = VideoDimensions(ctx_, In("av.mp4"));
  ASSERT_TRUE(dims) << dims.error().text();
  EXPECT_EQ(dims->X, 64);
  EXPECT_EQ(dims->Y, 48);

  // The probe itself succeeds on this file, so the error names the missing stream and has no
  // "error running ffmpeg" in front.
  auto audio = VideoDimensions(ctx_, In("audio.m4a"));
  ASSERT_FALSE(audio);
  EXPECT_EQ(audio.error().text(), "video stream not found");
}

// The launcher takes only regular files below the temporary directory,
// named without tricks and reached without symlinks.
TEST_F(FFmpegTest, PathsOutsideTheTemporaryDirectoryAreRefused) {
  const std::string tmp = tmp_->path();
  // These three lie inside the temporary directory, so their names pass the path check and the
  // refusal has to come at opening. One link is the last part of a path, the other a folder on the
  // way.
  fs::create_symlink("/etc/passwd", In("link.mp4"));
  fs::create_directory_symlink("/etc", In("linkdir"));
  // A plain open of a fifo for reading waits for a writer, so the launcher has to refuse it
  // without getting stuck there.
  ASSERT_EQ(::mkfifo(In("fifo.mp4").c_str(), 0600), 0);

  struct Case {
    std::string input, output, error;
  };
  const std::string outside = "error running ffmpeg: path outside the temporary directory: ";
  const std::string loop = ": Too many levels of symbolic links";
  // The path check works on the text. With /tmp/x as the directory, /tmp/x-outside.mp4 shares its
  // beginning but lies beside it, and /tmp/x/./av.mp4 and /tmp/x//av.mp4 are refused although they
  // name a real input. A relative name is completed with the current folder first, as its message
  // shows. Outputs go through the same checks as inputs.
  const Case cases[] = {
      {"/etc/passwd", Out(".mp4"), outside + "/etc/passwd"},
      {tmp + "-outside.mp4", Out(".mp4"), outside + tmp + "-outside.mp4"},
      {tmp + "/../" + fs::path(tmp).filename().string() + "-outside.mp4", Out(".mp4"),
       outside + tmp + "/../" + fs::path(tmp).filename().string() + "-outside.mp4"},
      {tmp + "/./av.mp4", Out(".mp4"), outside + tmp + "/./av.mp4"},
      {tmp + "//av.mp4", Out(".mp4"), outside + tmp + "//av.mp4"},
      {tmp, Out(".mp4"), outside + tmp},
      {"av.mp4", Out(".mp4"), outside + fs::current_path().string() + "/av.mp4"},
      {In("av.mp4"), "/tmp/stolen.mp4", outside + "/tmp/stolen.mp4"},
      {In("av.mp4"), tmp + "/sub/../x.mp4", outside + tmp + "/sub/../x.mp4"},
      {In("link.mp4"), Out(".mp4"), "error running ffmpeg: open " + In("link.mp4") + loop},
      {In("linkdir/passwd"), Out(".mp4"), "error running ffmpeg: open " + In("linkdir/passwd") + loop},
      {In("av.mp4"), In("link.mp4"), "error running ffmpeg: open " + In("link.mp4") + loop},
      {In("fifo.mp4"), Out(".mp4"), "error running ffmpeg: not a regular file: " + In("fifo.mp4")},
      {In("missing.mp4"), Out(".mp4"), "error running ffmpeg: open " + In("missing.mp4") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + " -> " + c.output);
    auto st = ClearVideo(ctx_, c.input, c.output);
    ASSERT_FALSE(st);
    // The exact text shows which check refused the path; a bare failure could come from ffmpeg
    // itself.
    EXPECT_EQ(st.error().text(), c.error);
  }
  EXPECT_FALSE(fs::exists("/tmp/stolen.mp4"));
}

// Playlists and concatenation lists make ffmpeg open the files they name:
// the same run that works outside the sandbox fails inside.
TEST_F(FFmpegTest, TheToolCannotOpenASecondFile) {
  WriteFile(In("list.m3u8"), "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + In("av.mp4") + "\n#EXT-X-ENDLIST\n");
  // The name is relative because ffmpeg's concat reader by default refuses absolute ones; it is
  // looked up beside the list.
  WriteFile(In("list.ffconcat"), "ffconcat version 1.0\nfile av.mp4\n");
  for (const char* list : {"list.m3u8", "list.ffconcat"}) {
    SCOPED_TRACE(list);
    std::string out = Out(std::string("-") + list + ".mp4");
    // Runs the same argument list without the sandbox. Its success shows that the list is valid,
    // so the failure below comes from the sandbox.
    ASSERT_NO_THROW(testutil::MakeWithFFmpeg(Arguments(Op::ClearVideo, In(list), out)));
    ASSERT_EQ(StreamTypes(Probe(out)), (std::vector<std::string>{"video", "audio"}));

    auto st = ClearVideo(ctx_, In(list), out);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().text().starts_with("ffmpeg returned non-zero return code (1): ")) << st.error().text();
  }
  // Pins down the cause for this list: the second file was found but could not be opened.
  auto st = ClearVideo(ctx_, In("list.ffconcat"), Out(".mp4"));
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().text().find("Permission denied"), std::string::npos) << st.error().text();
}

TEST_F(FFmpegTest, TheContextEndsTheRun) {
  // Already past: nothing runs, nothing is created.
  util::Context past = ctx_.WithDeadline(util::Context::Clock::now() - std::chrono::seconds(1));
  std::string out = Out(".mp4");
  auto st = ClearVideo(past, In("av.mp4"), out);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "error running ffmpeg: context deadline exceeded");
  // The error's text has words put in front, yet util::Is must still recognise the deadline
  // underneath.
  EXPECT_TRUE(util::Is(st.error(), util::ErrDeadlineExceeded));
  EXPECT_FALSE(fs::exists(out));

  // Passing while the tool starts: the launcher kills it.
  auto tiny = ThumbWebP(ctx_.WithTimeout(std::chrono::milliseconds(5)), In("av.mp4"), Out(".webp"));
  ASSERT_FALSE(tiny);
  EXPECT_TRUE(util::Is(tiny.error(), util::ErrDeadlineExceeded)) << tiny.error().text();

  // Cancelled before the call, which must be told apart from a passed deadline by its message.
  util::Context cancelled;
  cancelled.Cancel();
  auto c = VideoDimensions(cancelled, In("av.mp4"));
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().text(), "error running ffmpeg: context canceled");
}

TEST_F(FFmpegTest, RunsFromSeveralThreadsAtOnce) {
  constexpr int kRuns = 6;
  std::vector<std::thread> threads;
  // Both vectors have their final size before the first thread starts. Each thread then reads and
  // writes only its own index, so no lock is needed and no element moves.
  std::vector<std::string> outs, errors(kRuns);
  for (int i = 0; i < kRuns; ++i) outs.push_back(Out(fmt::format("-{}.mp4", i)));
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back([&, i] {
      // Threads only record their error text; the checks run on the main thread after the joins.
      if (auto st = ClearVideo(ctx_, In("av.mp4"), outs[i]); !st) errors[i] = st.error().text();
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_EQ(errors[i], "") << i;
    EXPECT_EQ(StreamTypes(Probe(outs[i])), (std::vector<std::string>{"video", "audio"}));
  }
}

// Both paths are acceptable, so the refusal is about the operation: Probe has arguments for
// ffprobe, and FF runs ffmpeg.
TEST_F(FFmpegTest, ProbeIsNotAnFFmpegList) {
  auto st = FF(ctx_, In("av.mp4"), Out(".json"), Op::Probe);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "error running ffmpeg: not an ffmpeg argument list");
}

// Needs no fixture: the missing launcher is reported before the paths matter, and the test creates
// neither file.
TEST(FFmpegWithoutLauncher, FailsClearly) {
  auto saved = CurrentLauncher();
  SetLauncher(nullptr);
  util::Context ctx;
  auto st = ClearVideo(ctx, "/tmp/plinthwick/a.mp4", "/tmp/plinthwick/b.mp4");
  // Restored before the assertions, since a failing ASSERT returns at once and would leave later
  // tests without a launcher.
  SetLauncher(saved);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "error running ffmpeg: media tool launcher is not running");
}

}  // namespace
}  // namespace ffmpeg
