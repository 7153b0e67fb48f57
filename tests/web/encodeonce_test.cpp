// A photo costs one encode per picture it publishes: the stored master at
// upload, then each variant once.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "img/codec.h"
#include "stor/post/post.h"
#include "testutil/images.h"
#include "theme/theme.h"
#include "web/fixture.h"

namespace web {
namespace {

class EncodeOnceTest : public ConsoleTest {};

TEST_F(EncodeOnceTest, AnUploadedPhotoIsEncodedOncePerVariant) {
  testutil::LogCapture quiet;
  Start();
  renderer_->Settle();
  const std::string photo = testutil::SaveAs(testutil::Photo(2000, 1500), ".jpg[Q=90]");
  const std::uint64_t before = img::EncodeCount();
  auto res = Post("/admin/post/upload/", {FilePart("data", photo, "photo.jpg", "image/jpeg")});
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 302) << res->body;
  renderer_->Settle();
  auto posts = stor::post::FetchList(*db_);
  ASSERT_TRUE(posts);
  const stor::post::Post* p = nullptr;
  for (const auto& q : *posts) {
    if (q.Img.HasImg()) p = &q;
  }
  ASSERT_NE(p, nullptr);
  const std::uint64_t variants = p->Img.Links().Slice().size();
  ASSERT_GT(variants, 1u);
  EXPECT_EQ(img::EncodeCount() - before, 1 + variants) << "the master and each of " << variants << " variants once";
}


// A start after a clean stop keeps what the run wrote in its pictures' own
// second; a start after a crash makes those files again.
class EncodeOnceRestartTest : public ConsoleTest {
 protected:
  // Uploads one photo through the console and waits until it is published;
  // returns its picture as stored.
  stor::img::Img Upload() {
    const std::string photo = testutil::SaveAs(testutil::Photo(1200, 900), ".jpg[Q=90]");
    auto res = Post("/admin/post/upload/", {FilePart("data", photo, "photo.jpg", "image/jpeg")});
    EXPECT_TRUE(res && res->status == 302);
    renderer_->Settle();
    auto posts = stor::post::FetchList(*db_);
    EXPECT_TRUE(posts);
    for (const auto& q : *posts) {
      if (q.Img.HasImg()) return q.Img;
    }
    ADD_FAILURE() << "no post with a picture";
    return {};
  }

  // The picture's published variants whose time falls in the second of the
  // picture's own.
  std::uint64_t WrittenInItsSecond(const stor::img::Img& im) {
    std::uint64_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dest_)) {
      if (!e.is_regular_file() || !e.path().filename().string().starts_with(im.ID.String())) continue;
      struct stat st {};
      if (::stat(e.path().c_str(), &st) == 0 && st.st_mtim.tv_sec == im.Mod.Unix()) ++n;
    }
    return n;
  }

  // A start of the program: a new renderer and its full pass with cleaning;
  // returns how many pictures it encoded.
  std::uint64_t Restart() {
    auto th = theme::Load(*db_, "zebra");
    EXPECT_TRUE(th);
    auto r = render::NewRenderer(*db_, std::move(*th));
    EXPECT_TRUE(r);
    const std::uint64_t before = img::EncodeCount();
    EXPECT_TRUE((*r)->Website({.Clean = true}));
    (*r)->Settle();
    return img::EncodeCount() - before;
  }
};

TEST_F(EncodeOnceRestartTest, AfterACleanStopNothingIsEncodedAgain) {
  testutil::LogCapture quiet;
  Start();
  const stor::img::Img im = Upload();
  ASSERT_TRUE(im.HasImg());
  testutil::NextSecond();  // the stop comes after the upload's second
  renderer_->MarkWrittenCurrent();
  EXPECT_EQ(WrittenInItsSecond(im), 0u) << "every variant is marked current";
  EXPECT_EQ(Restart(), 0u);
}

TEST_F(EncodeOnceRestartTest, AfterACrashWhatWasWrittenInItsOwnSecondIsMadeAgain) {
  testutil::LogCapture quiet;
  Start();
  const stor::img::Img im = Upload();
  ASSERT_TRUE(im.HasImg());
  // No clean stop: a start cannot tell a file of the picture's own second
  // from one that predates a change of that second, and makes it again.
  const std::uint64_t ambiguous = WrittenInItsSecond(im);
  EXPECT_EQ(Restart(), ambiguous);
}

}  // namespace
}  // namespace web
