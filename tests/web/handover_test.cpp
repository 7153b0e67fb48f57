// The multi-file upload answers once its files are stored; their pages and
// pictures are published after the answer, one post after the other in
// the order of the files, and the console tells what is left.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "img/codec.h"
#include "render/filepath.h"
#include "stor/post/post.h"
#include "testutil/images.h"
#include "web/fixture.h"

namespace web {
namespace {

using Stored = stor::post::Post;

class HandOverTest : public ConsoleTest {
 protected:
  // The stored posts in the order of the files (photo-0, photo-1, ...).
  std::vector<Stored> StoredPosts() const {
    // Sorting compares the names as text, so photo-10 would come before photo-2: the result
    // matches the order of the files for up to ten of them. A failed fetch fails the test and
    // yields an empty list.
    auto posts = stor::post::FetchList(*db_);
    EXPECT_TRUE(posts);
    std::vector<Stored> out = posts ? *posts : std::vector<Stored>{};
    std::sort(out.begin(), out.end(), [](const Stored& a, const Stored& b) { return a.Name < b.Name; });
    return out;
  }

  // The modification times of the files of p's picture variants in the
  // destination, nanoseconds; nullopt for one that is missing.
  std::vector<std::optional<std::int64_t>> VariantTimes(const Stored& p) const {
    std::vector<std::optional<std::int64_t>> out;
    for (const auto& l : p.Img.Links().Slice()) {
      // Links of other kinds are skipped, so the result has one entry for each picture link,
      // written or not, and its size is the number of variants.
      if (l->kind() != lnk::Kind::Img) continue;
      struct stat st {};
      if (::stat(render::FilePath(dest_, *l).c_str(), &st) != 0) {
        out.push_back(std::nullopt);
      } else {
        // Seconds are widened to 64 bits before the multiplication: 2 s and 5 ns give
        // 2,000,000,005.
        out.push_back(std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec);
      }
    }
    return out;
  }

  nlohmann::json Status() const {
    auto res = Get("/admin/status/");
    EXPECT_TRUE(res);
    // Without an answer the result is a JSON null.
    if (!res) return {};
    EXPECT_EQ(res->status, 200);
    return nlohmann::json::parse(res->body);
  }

  httplib::Result Upload(const std::string& photo, int files) const {
    httplib::MultipartFormDataItems form;
    // The parts share the field name "data" and the same bytes; the file names alone tell them
    // apart, from photo-0.jpg upwards.
    for (int i = 0; i < files; ++i) form.push_back(FilePart("data", photo, "photo-" + std::to_string(i) + ".jpg"));
    return Post("/admin/post/upload/", form);
  }
};

TEST_F(HandOverTest, TheAnswerComesFirstThenEachPictureInTheOrderOfTheFilesEncodedOnce) {
  testutil::LogCapture quiet;
  Start();
  // Settled before the encode count is read, so that earlier work stays out of the difference
  // checked at the end.
  renderer_->Settle();
  constexpr int kFiles = 4;
  const std::string photo = testutil::SaveAs(testutil::Photo(2000, 1500), ".jpg[Q=90]");
  const std::uint64_t encodes_before = img::EncodeCount();
  auto res = Upload(photo, kFiles);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 302) << res->body;
  EXPECT_EQ(res->get_header_value("Location"), "/admin/post/list/?saved");

  // Right after the answer: every post is stored, the last one's variants
  // wait behind those of the files before it, and the console says so.
  auto posts = StoredPosts();
  ASSERT_EQ(posts.size(), static_cast<size_t>(kFiles));
  // This and the status checks below look at a pass still under way, so nothing slow may come
  // between the upload's answer and here.
  for (const auto& t : VariantTimes(posts.back())) EXPECT_FALSE(t) << "a variant of the last file is written already";
  const auto busy = Status();
  EXPECT_TRUE(busy["writing"].get<bool>());
  // Some files may be finished by now, hence a range: from 1 to 4 pictures left for four files.
  EXPECT_GE(busy["pictures_left"].get<int>(), 1);
  EXPECT_LE(busy["pictures_left"].get<int>(), kFiles);
  EXPECT_TRUE(Has(busy["text"].get<std::string>(), "more picture")) << busy.dump();
  auto list = Get("/admin/post/list/?saved");
  ASSERT_TRUE(list);
  EXPECT_TRUE(Has(list->body, "<p class=\"thumb-pending\">Picture not published yet<template>")) << list->body;
  EXPECT_TRUE(Has(list->body, "more picture")) << "the list says how many pictures are left";

  renderer_->Settle();
  std::optional<std::int64_t> last_of_previous;
  for (const auto& p : posts) {
    const auto times = VariantTimes(p);
    ASSERT_GT(times.size(), 1u);
    // The starting values lose to any real file time, so the first variant sets both. For times
    // 300, 500 and 400, first ends as 300 and last as 500.
    std::int64_t first = INT64_MAX, last = 0;
    for (const auto& t : times) {
      ASSERT_TRUE(t) << p.Name << ": a variant is missing once settled";
      first = std::min(first, *t);
      last = std::max(last, *t);
    }
    if (last_of_previous) {
      // Compares the latest variant of one post with the earliest of the next. Equal times pass,
      // as two files written in quick succession can carry the same timestamp.
      EXPECT_LE(*last_of_previous, first) << p.Name << " was published before the file ahead of it";
    }
    last_of_previous = last;
  }
  const std::uint64_t variants = VariantTimes(posts.front()).size();
  // The posts hold the same photo, so the first one's variant count stands for each of them. With
  // 3 variants, four files make 4 * (1 + 3) = 16 encodes; a picture encoded twice would raise the
  // sum.
  EXPECT_EQ(img::EncodeCount() - encodes_before, kFiles * (1 + variants)) << "each master and variant once";

  const auto idle = Status();
  EXPECT_FALSE(idle["writing"].get<bool>()) << idle.dump();
  EXPECT_EQ(idle["pictures_left"], 0);
  EXPECT_EQ(idle["text"], "");
  EXPECT_TRUE(idle["failed"].is_null());
  list = Get("/admin/post/list/");
  ASSERT_TRUE(list);
  EXPECT_FALSE(Has(list->body, "thumb-pending"));
  EXPECT_TRUE(Has(list->body, "<a href=\"/admin/post/view/" + posts.front().ID.String() + "/\" tabindex=\"-1\" aria-hidden=\"true\"><img"));
}

TEST_F(HandOverTest, AFailedPassAfterTheAnswerIsLoggedAndShownUntilEverythingIsWrittenAgain) {
  testutil::LogCapture log;
  Start();
  // No pass may still be writing into dest_ when the folder is removed, or it could put files
  // back.
  renderer_->Settle();
  // A file where the site's folder should be: every page of the pass fails.
  std::filesystem::remove_all(dest_);
  // The temporary stream closes at the end of this statement, so the file is in place before the
  // upload.
  std::ofstream(dest_) << "in the way";
  const std::string photo = testutil::SaveAs(testutil::Photo(64, 48), ".jpg");
  auto res = Upload(photo, 2);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 302) << res->body;
  EXPECT_EQ(res->get_header_value("Location"), "/admin/post/list/?saved") << "the posts are stored";
  // The upload has answered with success already, so the failure can be looked for in the log and
  // the status only after the pass has ended.
  renderer_->Settle();
  EXPECT_TRUE(log.Contains("failed to render after uploading media")) << log.text();
  EXPECT_EQ(StoredPosts().size(), 2u);

  const auto status = Status();
  ASSERT_TRUE(status["failed"].is_string()) << status.dump();
  const std::string failed = status["failed"];
  EXPECT_TRUE(failed.starts_with("Your uploads were stored, but publishing them failed: ")) << failed;
  EXPECT_FALSE(Has(failed, dest_)) << "the machine's paths are not the owner's business: " << failed;
  for (const std::string path : {"/admin/post/list/", "/admin/"}) {
    auto page = Get(path);
    ASSERT_TRUE(page);
    EXPECT_TRUE(Has(page->body, "<p class=\"msg failed\" role=\"alert\">Your uploads were stored, but publishing them failed: "))
        << path << ": " << page->body;
  }

  std::filesystem::remove(dest_);
  // The pass runs on the renderer directly, with no request to the console, and the console's
  // status must still drop the failure. The file in the way has to go first.
  ASSERT_TRUE(renderer_->Website({.Clean = true}));
  EXPECT_TRUE(Status()["failed"].is_null()) << "a whole pass that succeeds wrote those posts too";
  auto page = Get("/admin/post/list/");
  ASSERT_TRUE(page);
  EXPECT_FALSE(Has(page->body, "msg failed"));
}

}  // namespace
}  // namespace web
