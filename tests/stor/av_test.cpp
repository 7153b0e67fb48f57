// Audio/video uploads through the real media tool, its launcher and sandbox.
#include "stor/av/av.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "img/codec.h"
#include "stor/errors.h"
#include "stor/img/img.h"
#include "testutil/db.h"
#include "testutil/media.h"
#include "testutil/testutil.h"
#include "util/tmpdir.h"

namespace stor::av {
namespace {

namespace fs = std::filesystem;

// The launcher and the three media files are made once and shared by the suite, so tests only read
// those files. The database is new for each test, which lets a test count rows without seeing
// those of another.
class AVTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testutil::StartMediaLauncher();
    // A plain pointer because static members outlive the fixture objects; TearDownTestSuite
    // deletes it.
    media_ = new testutil::ScratchDir;
    testutil::MakeVideo(*media_ / "tagged.mp4", /*audio=*/true);
    testutil::MakeWithFFmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libopus", "-metadata",
                              "title=Song title", *media_ / "song.ogg"});
    testutil::MakeAudio(*media_ / "tone.m4a");
  }
  static void TearDownTestSuite() {
    testutil::StopMediaLauncher();
    delete media_;
  }
  void SetUp() override {
    testutil::LogCapture quiet;
    db_ = testutil::MigratedDB(dir_);
  }

  // Feeds a media file to AVInput from memory. The MIME type is passed separately from the file,
  // so a test can declare a type the bytes do not match.
  util::Status Input(AV& av, const std::string& mime, const std::string& file) {
    util::MemReader r(testutil::ReadFile(*media_ / file));
    return av.AVInput(ctx_, mime, r);
  }

  // Files of the temporary directory whose names carry the ID.
  static std::vector<std::string> Leftovers(const stor::ID& id) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(util::TmpDir())) {
      std::string n = e.path().filename().string();
      // Matches the ID anywhere in the name, so a prefix or an extension does not hide a leftover
      // file.
      if (n.find(id.String()) != std::string::npos) out.push_back(n);
    }
    return out;
  }

  // Writes the bytes to a file because ProbeJSON takes a path. The .bin ending says nothing of the
  // format, so the answer has to come from the content.
  static nlohmann::json Probe(const std::string& bytes) {
    testutil::ScratchDir d;
    testutil::WriteFile(d / "probe.bin", bytes);
    return nlohmann::json::parse(testutil::ProbeJSON(d / "probe.bin"));
  }

  // A failed Save returns through TRY before Commit, and the transaction rolls back as it goes out
  // of scope.
  util::Status SaveInTx(AV& av) {
    auto tx = db_->Begin();
    if (!tx) return util::Fail(tx.error());
    TRY(av.Save(*tx));
    return tx->Commit();
  }

  static testutil::ScratchDir* media_;
  util::Context ctx_;
  testutil::ScratchDir dir_;
  std::unique_ptr<DB> db_;
};

testutil::ScratchDir* AVTest::media_ = nullptr;

TEST_F(AVTest, VideoLosesItsMetadataAndIsMeasured) {
  AV av;
  // Set before the input, so that Leftovers knows which ID to look for.
  av.ID = NewID();
  auto st = Input(av, "video/mp4", "tagged.mp4");
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(av.X, 64);
  EXPECT_EQ(av.Y, 48);
  EXPECT_TRUE(av.HasVid());
  EXPECT_TRUE(Leftovers(av.ID).empty());

  // The record is not saved yet, so these are the bytes AVInput left in it, not a database row.
  auto probe = Probe(std::string(av.Data(*db_).value()));
  // The default empty object lets the checks below work when the file has no tags at all.
  auto tags = probe["format"].value("tags", nlohmann::json::object());
  EXPECT_FALSE(tags.contains("title")) << tags;
  EXPECT_FALSE(tags.contains("location")) << tags;
  // tagged.mp4 was made with sound, so video and audio must both survive the removal of the
  // metadata.
  EXPECT_EQ(probe["streams"].size(), 2u);

  ASSERT_TRUE(SaveInTx(av));
  AV back = FetchByID(*db_, av.ID).value();
  EXPECT_EQ(back.Size, av.Size);
  EXPECT_EQ(back.Mime, "video/mp4");
  EXPECT_EQ(back.FileLink()->Path(), "/-/" + av.ID.String() + ".mp4");
}

TEST_F(AVTest, AudioKeepsNoSizeAndNoTags) {
  AV av;
  av.ID = NewID();
  auto st = Input(av, "audio/ogg", "song.ogg");
  ASSERT_TRUE(st) << st.error().text();
  // Sound has no width or height, so both stay zero.
  EXPECT_EQ(av.X, 0);
  EXPECT_EQ(av.Y, 0);
  EXPECT_TRUE(av.HasAud());
  auto probe = Probe(std::string(av.Data(*db_).value()));
  EXPECT_EQ(probe["format"]["format_name"], "ogg");
  EXPECT_TRUE(Leftovers(av.ID).empty());
}

TEST_F(AVTest, FailuresLeaveNoFilesAndSayWhy) {
  testutil::WriteFile(*media_ / "notes.mp4", "these are notes, not a video\n");
  struct Case {
    const char* mime;
    const char* file;
    // Only the start of the message is compared, since the rest is ffmpeg's own wording.
    std::string want_prefix;
  } cases[] = {
      // A video upload must hold a video stream.
      {"video/mp4", "tone.m4a", "failed to clear video metadata: ffmpeg returned non-zero return code (1): Stream map '0:v'"},
      // MP3 cannot hold the AAC tone without re-encoding, which is not done.
      {"audio/mpeg", "tone.m4a", "failed to clear audio metadata: ffmpeg returned non-zero return code (1): "},
      {"video/mp4", "notes.mp4", "failed to clear video metadata: ffmpeg returned non-zero return code (1): "},
  };
  for (const auto& c : cases) {
    AV av;
    av.ID = NewID();
    auto st = Input(av, c.mime, c.file);
    ASSERT_FALSE(st) << c.file;
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with want_prefix.
    EXPECT_EQ(st.error().text().rfind(c.want_prefix, 0), 0u) << st.error().text();
    EXPECT_EQ(av.Size, 0) << c.file;
    EXPECT_TRUE(Leftovers(av.ID).empty()) << c.file;
  }

  AV empty;
  // Empty input has an error of its own, ErrMissingInput, unlike the cases above, which get as far
  // as ffmpeg.
  util::MemReader nothing("");
  auto st = empty.AVInput(ctx_, "video/mp4", nothing);
  ASSERT_FALSE(st);
  EXPECT_TRUE(util::Is(st.error(), ErrMissingInput));
}

TEST_F(AVTest, ThumbnailFromTheFirstFrame) {
  AV av;
  ASSERT_TRUE(Input(av, "video/mp4", "tagged.mp4"));
  ASSERT_TRUE(av.ID.IsSet());  // a fresh ID was given
  ASSERT_TRUE(SaveInTx(av));

  // A fetched record does not hold its data, so ThumbFromVid needs the database to get at the
  // video.
  AV stored = FetchByID(*db_, av.ID).value();
  stor::img::Img picture;
  // Receives the extracted frame and hands it to the image record. It captures picture by
  // reference, so picture must outlive the call.
  util::InputFunc input = [&](util::Context& c, std::string_view mime, util::Reader& r) {
    return picture.ImgInput(c, mime, r);
  };
  auto st = stored.ThumbFromVid(ctx_, *db_, input);
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(picture.X, 64);
  EXPECT_EQ(picture.Y, 48);
  EXPECT_EQ(picture.Mime, "image/webp");
  EXPECT_FALSE(stored.Loaded());  // the record itself was not changed
  EXPECT_TRUE(Leftovers(av.ID).empty());

  // A record without video is no error: ThumbFromVid succeeds and never calls the input function,
  // so calls stays 0.
  AV song;
  ASSERT_TRUE(Input(song, "audio/ogg", "song.ogg"));
  int calls = 0;
  ASSERT_TRUE(song.ThumbFromVid(ctx_, *db_, [&](util::Context&, std::string_view, util::Reader&) {
    ++calls;
    return util::Status();
  }));
  EXPECT_EQ(calls, 0);
}

TEST_F(AVTest, SaveAndFetchEdges) {
  AV none;
  ASSERT_TRUE(SaveInTx(none));  // an empty record writes nothing
  // Starts at -1 so that a scan that wrote nothing cannot pass for an empty table.
  int64_t rows = -1;
  ASSERT_TRUE(db_->QueryRow("SELECT count(*) FROM av").Scan(rows));
  EXPECT_EQ(rows, 0);

  auto missing = FetchByID(*db_, NewID());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "failed scanning av: sql: no rows in result set");
  // The av lookup reports a missing row as a wrapped scan error, so a caller testing for
  // ErrNotFound will not catch it.
  EXPECT_FALSE(util::Is(missing.error(), ErrNotFound));
}

}  // namespace
}  // namespace stor::av
