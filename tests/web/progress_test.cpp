// What the console's pages learn while work runs: each file's state of a
// multi-file upload, and whether the site is being published.
#include <nlohmann/json.hpp>

#include "testutil/images.h"
#include "web/activity.h"
#include "web/fixture.h"
#include "web/uploadprogress.h"

namespace web {
namespace {

// Checks what a console page can learn about running work, first on the bare pieces and then over
// HTTP. The plain tests call UploadProgress and ActivityText directly, with no server started. The
// fixture tests post an upload under a token the page chose, then ask for the state by that same
// token, and read the status of a site at rest. The state is asked for after the upload has
// answered, so the test sees its final record and not one in motion.
TEST(UploadProgress, TokensAndBounds) {
  struct {
    const char* token;
    bool valid;
  } tokens[] = {
      {"abcdefghijklmnop", true},             // 16, the shortest
      {"ABC-def_0123456789", true},           // every kind of character taken
      {"abcdefghijklmno", false},             // 15
      {"", false},                            //
      {"abcdefgh/../ijklmnop", false},        // a path
      {"abcdefghijklmnop%20", false},         // an escape
      {"abcdefghijklmnopé", false},           // not ASCII
  };
  for (const auto& t : tokens) EXPECT_EQ(UploadProgress::ValidToken(t.token), t.valid) << t.token;
  // Together with the rows of 15 and 16 characters above, these two fix the accepted length at 16
  // to 64.
  EXPECT_FALSE(UploadProgress::ValidToken(std::string(65, 'a')));
  EXPECT_TRUE(UploadProgress::ValidToken(std::string(64, 'a')));

  UploadProgress up;
  // Index 0 gives upload-number-1000, which is 18 characters and so within the length ValidToken
  // accepts.
  const auto token = [](std::size_t i) { return "upload-number-" + std::to_string(1000 + i); };
  // The bound is inclusive, so one upload more than kKept is begun and the first has to make room.
  for (std::size_t i = 0; i <= UploadProgress::kKept; ++i) up.Begin(token(i), {"a.jpg", "b.jpg"});
  EXPECT_FALSE(up.Get(token(0))) << "the oldest goes";
  const std::string last = token(UploadProgress::kKept);
  up.Set(last, 1, UploadProgress::State::Failed, "broken");
  up.Set(last, 2, UploadProgress::State::Stored);  // no such file: ignored
  up.Set(token(0), 0, UploadProgress::State::Stored);  // gone: ignored
  auto snap = up.Get(last);
  // The snapshot is dereferenced from here on, so an empty one must end the test.
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->files.size(), 2u);
  // Only index 1 was set, so the first file still has the state it got from Begin.
  EXPECT_EQ(snap->files[0].state, UploadProgress::State::Waiting);
  EXPECT_EQ(snap->files[1].state, UploadProgress::State::Failed);
  EXPECT_EQ(snap->files[1].text, "broken");
  // A failed file does not finish the upload: done stays false until End is called.
  EXPECT_FALSE(snap->done);
  up.End(last);
  EXPECT_TRUE(up.Get(last)->done);
  // Starting the same token again starts afresh.
  up.Begin(last, {"c.jpg"});
  // One file instead of two shows that the second Begin replaced the list, and the next check that
  // it cleared done as well.
  ASSERT_EQ(up.Get(last)->files.size(), 1u);
  EXPECT_FALSE(up.Get(last)->done);
}

TEST(ActivityText, SaysWhatIsLeft) {
  using A = render::Renderer::Activity;
  // An unset page count and a count of 0 read the same while writing: the sentence without
  // numbers. Pictures are named before pages, and a count of 1 takes the singular.
  struct {
    A activity;
    const char* text;
  } cases[] = {
      {A{.writing = false, .pages_left = 0}, ""},
      {A{.writing = true, .pages_left = std::nullopt}, "Publishing your website\u2026"},
      {A{.writing = true, .pages_left = 0}, "Publishing your website\u2026"},
      {A{.writing = true, .pages_left = 1}, "Publishing your website: 1 more page to write."},
      {A{.writing = true, .pages_left = 12}, "Publishing your website: 12 more pages to write."},
      {A{.writing = true, .pages_left = std::nullopt, .pictures_left = 1},
       "Publishing your website: 1 more picture to write."},
      {A{.writing = true, .pages_left = 0, .pictures_left = 40}, "Publishing your website: 40 more pictures to write."},
      {A{.writing = true, .pages_left = 1, .pictures_left = 2},
       "Publishing your website: 2 more pictures and 1 more page to write."},
  };
  for (const auto& c : cases) EXPECT_EQ(ActivityText(c.activity), c.text);
}

class ProgressPagesTest : public ConsoleTest {};

TEST_F(ProgressPagesTest, AnUploadTellsEachFilesState) {
  testutil::LogCapture quiet;
  SetUpLimitMB(1);
  Start();
  const std::string jpeg = testutil::SaveAs(testutil::Photo(64, 48), ".jpg");
  const std::string token = "page-chosen-token-1";
  // The token travels in the query, beside the file parts. Only the middle part is no picture, so
  // the states before and after a failure can be told apart.
  auto res = Client().Post("/admin/post/upload/?progress=" + token, httplib::Headers{},
                           httplib::MultipartFormDataItems{FilePart("data", jpeg, "one.jpg"),
                                                           FilePart("data", "not a picture", "two.jpg"),
                                                           FilePart("data", jpeg, "three.jpg")});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400) << res->body;  // a file that is no picture is the owner's mistake

  auto state = Get("/admin/post/upload/progress/" + token + "/");
  ASSERT_TRUE(state);
  ASSERT_EQ(state->status, 200) << state->body;
  EXPECT_EQ(state->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(state->get_header_value("Cache-Control"), "no-store");
  const auto got = nlohmann::json::parse(state->body);
  EXPECT_TRUE(got["done"].get<bool>());
  ASSERT_EQ(got["files"].size(), 3u);
  EXPECT_EQ(got["files"][0]["name"], "one.jpg");
  // The first file counts as stored although the request as a whole was answered with 400.
  EXPECT_EQ(got["files"][0]["state"], "stored");
  EXPECT_EQ(got["files"][1]["state"], "failed");
  EXPECT_NE(got["files"][1]["text"].get<std::string>(), "");
  // Converted ahead perhaps, never stored.
  EXPECT_NE(got["files"][2]["state"], "stored");

  // The first token is well formed but was never begun, the second is too short and the third
  // carries escaped slashes. The page gets the same 404 for each.
  for (const std::string unknown : {"never-used-token-0", "short", "bad%2Ftoken%2Fwith-slashes"}) {
    auto none = Get("/admin/post/upload/progress/" + unknown + "/");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 404) << unknown;
  }
}

TEST_F(ProgressPagesTest, StatusSaysWhetherTheSiteIsBeingWritten) {
  Start();
  // The answers below are those of a site at rest, so the renderer is settled before the first
  // request.
  renderer_->Settle();
  auto idle = Get("/admin/status/");
  ASSERT_TRUE(idle);
  ASSERT_EQ(idle->status, 200);
  const auto got = nlohmann::json::parse(idle->body);
  EXPECT_FALSE(got["writing"].get<bool>());
  EXPECT_EQ(got["pages_left"], 0);
  EXPECT_EQ(got["text"], "");
  auto home = Get("/admin/");
  ASSERT_TRUE(home);
  // The element is on the page even with nothing to say, empty and hidden.
  EXPECT_TRUE(Has(home->body, "<p class=\"activity\" id=\"activity\" role=\"status\" hidden></p>")) << home->body;
}

}  // namespace
}  // namespace web
