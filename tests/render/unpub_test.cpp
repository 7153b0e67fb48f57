// What of the destination belongs only to drafts and posts scheduled for
// later, after a full pass: their pages always, their media unless a page
// of the public site shows them too.
#include "render/unpub.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "render/fixture.h"
#include "render/renderer.h"
#include "render/refs.h"

namespace render {
namespace {

using stor::post::Post;

class UnpubTest : public RenderTest {
 protected:
  // The files of the destination whose paths name one of ids.
  std::set<std::string> Naming(const std::vector<stor::ID>& ids) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dest_)) {
      const std::string rel = std::filesystem::relative(e.path(), dest_).string();
      for (const auto& id : ids) {
        if (e.is_regular_file() && rel.find(id.String()) != std::string::npos) out.insert(rel);
      }
    }
    return out;
  }
  // Saves the post's references, as the console does after its save.
  void SaveRefs(const Post& p) {
    InTx([&](stor::Tx& tx) { return render::SaveRefs(tx, p); });
  }
};

TEST_F(UnpubTest, PagesAlwaysMediaUnlessAPublicPageShowsThem) {
  testutil::LogCapture quiet;
  LoadZebra();
  const stor::NullTime tomorrow{stor::Time::FromUnix(stor::Time::Now().Unix() + 86400), true};
  const Post draft = SavePost("A draft with a picture", [&](Post& p) { AddPicture(p, 400, 300); });
  const Post due = SavePost("Due tomorrow, with audio and a caption track", [&](Post& p) {
    AddAudioWithTrack(p);
    p.Pub = tomorrow;
  });
  const Post lent = SavePost("A draft whose picture a published post shows", [&](Post& p) { AddPicture(p, 400, 300); });
  const Post shower = SavePost("Published, showing the draft's picture", [&](Post& p) {
    p.Body = "![](" + lent.ID.String() + ")";
    p.Pub = HoursAgo(1);
  });
  SaveRefs(shower);
  const Post hidden = SavePost("A draft whose picture only another draft shows", [&](Post& p) { AddPicture(p, 400, 300); });
  const Post private_shower = SavePost("A draft showing it", [&](Post& p) { p.Body = "![](" + hidden.ID.String() + ")"; });
  SaveRefs(private_shower);
  // The home page goes out without a publication time.
  const Post home = SavePost("Welcome", [&](Post& p) { p.Link = std::string("/"); });
  const Post published = SavePost("Published, with a picture", [&](Post& p) {
    AddPicture(p, 400, 300);
    p.Pub = HoursAgo(2);
  });

  auto r = NewRenderer(*db_, theme_);
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_TRUE((*r)->Website({.Since = {}, .Clean = true}));
  auto got = (*r)->Unpublished();
  ASSERT_TRUE(got) << got.error().text();

  // The audio, its track and the pictures are all in the preview.
  for (const auto& id : {draft.Img.ID, due.AV.ID, lent.Img.ID, hidden.Img.ID, published.Img.ID}) {
    EXPECT_FALSE(Naming({id}).empty()) << id.String();
  }
  EXPECT_EQ(Naming({due.AV.ID}).size(), 2u) << "the audio and its caption track";
  ASSERT_TRUE(std::filesystem::exists(dest_ + "/index.html"));
  EXPECT_FALSE(got->contains("index.html"));
  EXPECT_FALSE(Naming({home.ID}).empty());
  EXPECT_EQ(*got, Naming({draft.ID, draft.Img.ID, due.ID, due.AV.ID, lent.ID, hidden.ID, hidden.Img.ID,
                          private_shower.ID}));

  // Come due and published again, the post owns nothing private.
  ASSERT_TRUE(db_->Exec("UPDATE post SET pub = unixepoch() - 60 WHERE id = ?", {due.ID}));
  ASSERT_TRUE((*r)->Website({.Since = {}, .Clean = true}));
  got = (*r)->Unpublished();
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, Naming({draft.ID, draft.Img.ID, lent.ID, hidden.ID, hidden.Img.ID, private_shower.ID}));
}

}  // namespace
}  // namespace render
