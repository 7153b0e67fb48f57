// One save on a site of 1,000 posts, deployed to real servers: the next
// deploy sends exactly the files the publishing pass changed (the post's
// page and whatever shows it: feed and tag pages, RSS, its neighbours'
// pages, the sitemap), and a restart with nothing saved sends nothing.
//
// The posts carry small pictures (64 x 48 uploads), so that the test's
// time goes into pages and deploys rather than into encoding; what a save
// changes does not depend on the pictures' size.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "deploy/bigsite.h"
#include "deploy/deploy.h"
#include "deploy/fixture.h"
#include "deploy/servers.h"
#include "deploy/s3server.h"
#include "deploy/sshd.h"
#include "render/renderer.h"
#include "theme/theme.h"
#include "util/context.h"

namespace {

using Paths = std::vector<std::string>;

enum class Kind { Sftp, S3 };

std::string Name(const ::testing::TestParamInfo<Kind>& info) { return info.param == Kind::Sftp ? "Sftp" : "S3"; }

std::string Joined(const Paths& paths) {
  std::string out;
  for (const auto& p : paths) out += (out.empty() ? "" : " ") + p;
  return out;
}

class DeployOneSave : public deploytest::ServersSuite<Kind> {
 protected:
  // A renderer as the program makes one at start, and its first pass.
  std::unique_ptr<render::Renderer> Start() {
    auto theme = theme::Load(*site_->db, "zebra");
    EXPECT_TRUE(theme) << theme.error().text();
    auto renderer = render::NewRenderer(*site_->db, std::move(*theme));
    EXPECT_TRUE(renderer) << renderer.error().text();
    auto st = (*renderer)->Website({.Since = {}, .Clean = true});
    EXPECT_TRUE(st) << st.error().text();
    return std::move(*renderer);
  }

  // Deploys the published site as -deploy does: drafts and posts not yet
  // due stay behind.
  deploy::Summary Deploy(render::Renderer& renderer) {
    auto unpub = renderer.Unpublished();
    EXPECT_TRUE(unpub) << unpub.error().text();
    const std::set<std::string> excluded = unpub ? *unpub : std::set<std::string>{};
    auto done = deploy::Deploy(
        util::Context(),
        {.dir = site_->www, .scratch = "", .exclude = [&](std::string_view rel) {
           return excluded.contains(std::string(rel));
         }},
        {.remote = remote_, .replace_foreign = false, .extra_args = {}, .env = {}, .object_storage = GetParam() == Kind::S3},
        {});
    EXPECT_TRUE(done) << done.error().text();
    return done ? *done : deploy::Summary{};
  }

  static Paths Sorted(Paths p) {
    std::sort(p.begin(), p.end());
    return p;
  }

  testutil::ScratchDir scratch_;
  std::unique_ptr<deploytest::BigSite> site_;
  std::string remote_;
};

TEST_P(DeployOneSave, SendsWhatThePassChangedAndARestartSendsNothing) {
  deploytest::IsolateRclone(scratch_);
  if (GetParam() == Kind::Sftp) {
    ASSERT_EQ(sftp_->error(), "");
    sftp_->Configure("sftpt");
    remote_ = "sftpt:" + sftp_->root() + "/site";
  } else {
    ASSERT_EQ(s3_->error(), "");
    s3_->Configure("S3T");
    remote_ = "S3T:site/site";
  }
  site_ = deploytest::BuildBigSite(1000, 64, 48);
  auto renderer = Start();
  const auto first = Deploy(*renderer);
  const auto published = deploytest::Files(site_->www);
  ASSERT_GT(published.size(), 1000u);
  EXPECT_EQ(first.sent.size(), published.size());

  // One text save, published as the console publishes it: an incremental
  // pass, then the pages that follow it.
  const stor::Time since = stor::Time::Now();
  const stor::ID& post = site_->posts[500];
  deploytest::SaveText(*site_, post, "A *longer* note on work 500, written again.");
  ASSERT_TRUE(renderer->Website({.Since = since, .Clean = false}));
  renderer->Settle();

  // What the pass changed, by the bytes of the destination.
  const auto now = deploytest::Files(site_->www);
  Paths changed, gone;
  for (const auto& [path, hash] : now) {
    if (!published.contains(path) || published.at(path) != hash) changed.push_back(path);
  }
  for (const auto& [path, hash] : published) {
    if (!now.contains(path)) gone.push_back(path);
  }
  ASSERT_FALSE(changed.empty());
  ASSERT_TRUE(std::find(changed.begin(), changed.end(), "-/" + post.String() + "/index.html") != changed.end())
      << Joined(changed);

  const auto second = Deploy(*renderer);
  EXPECT_EQ(Sorted(second.sent), changed);
  EXPECT_EQ(Sorted(second.deleted), gone);
  EXPECT_EQ(second.unchanged, now.size() - changed.size());
  EXPECT_EQ(deploytest::Differences(deploytest::Fetch(remote_, scratch_), now), "");
  // For the report (--gtest_output=xml).
  RecordProperty("sent_count", static_cast<int>(second.sent.size()));
  RecordProperty("sent", Joined(Sorted(second.sent)));

  // A restart in a later second (the time the old token was taken from),
  // with nothing saved: its full pass changes no byte, so nothing goes.
  renderer.reset();
  testutil::NextSecond();
  renderer = Start();
  EXPECT_EQ(deploytest::Files(site_->www), now);
  const auto third = Deploy(*renderer);
  EXPECT_EQ(third.sent, Paths{});
  EXPECT_EQ(third.deleted, Paths{});
  EXPECT_EQ(third.bytes_sent, 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeployOneSave, ::testing::Values(Kind::Sftp, Kind::S3), Name);

}  // namespace
