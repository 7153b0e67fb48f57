// A site to publish in tests: a migrated database whose settings send the
// website to a scratch folder, and helpers that save content into it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "img/image.h"
#include "render/env.h"
#include "stor/db.h"
#include "stor/feed/feed.h"
#include "stor/file/file.h"
#include "stor/post/post.h"
#include "stor/site/site.h"
#include "stor/tag/tag.h"
#include "stor/water/water.h"
#include "testutil/testutil.h"
#include "theme/theme.h"

namespace render {

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Runs fn in a transaction and commits it; fails the test on an error.
  void InTx(const std::function<util::Status(stor::Tx&)>& fn);

  // A post with the given changes, saved and read back.
  stor::post::Post SavePost(const std::string& name, const std::function<void(stor::post::Post&)>& change = {});
  // Gives the post a picture made from a photo-like JPEG of w × h.
  void AddPicture(stor::post::Post& p, int w = 1600, int h = 1200);
  // Gives the post audio with one caption track; the audio bytes are set
  // after saving (SavePost does it).
  static void AddAudioWithTrack(stor::post::Post& p);
  stor::file::File SaveFile(const std::string& link, const std::string& bytes);
  stor::feed::Feed SaveFeed(const std::string& name, const std::string& link, std::int64_t rss_lim = 25);
  stor::tag::Tag SaveTag(const std::string& name);
  // A watermark whose picture is an opaque red square.
  stor::water::Water SaveWater();

  // Makes the built-in theme the fixture's theme.
  void LoadZebra();
  // Puts the post on the feed.
  static void InFeed(stor::post::Post& p, const stor::feed::Feed& f) {
    p.Feed = stor::item::Feed(f.ID, f.Mod, f.Link, f.Name);
  }

  // The pass state with the fixture's settings and theme.
  Env MakeEnv() { return Env{*db_, site_, theme_, cache_, dest_}; }

  testutil::ScratchDir dir_;
  std::unique_ptr<stor::DB> db_;
  std::string dest_;  // the site's destination folder
  stor::site::Site site_;
  theme::Theme theme_;
  std::string cache_ = "AAAAAA";
};

// A publication time h hours before now.
stor::NullTime HoursAgo(int h);

// A single-colour picture of w × h with the given band values.
img::Image Solid(int w, int h, std::vector<double> px);

}  // namespace render
