// A photo costs one encode per picture it publishes: the stored master at
// upload, then each variant once.
#include "img/codec.h"
#include "stor/post/post.h"
#include "testutil/images.h"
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

}  // namespace
}  // namespace web
