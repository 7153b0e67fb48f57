/*
 * Checks how site settings travel between a Site record and the name/value rows of the site table.
 * Fetch lays the stored rows over the defaults, while Update validates a record and writes it back
 * inside a transaction that the caller begins and commits. The fixture gives a test a migrated
 * database in its own scratch folder. Validation also touches the disk, since it makes the
 * destination folder, so most records start from the fixture's Valid(), whose path lies in that
 * scratch folder. Regen compares two records and is true when a difference affects the generated
 * pages.
 */
#include "stor/site/site.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "testutil/db.h"
#include "testutil/images.h"
#include "util/tmpdir.h"

namespace stor::site {
namespace {

class SiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lives until SetUp returns, so it spans the whole migration but not the test body.
    testutil::LogCapture quiet;
    db_ = testutil::MigratedDB(dir_);
  }
  // A refused Update returns through TRY before Commit, so its error reaches the test and nothing
  // it wrote is committed.
  util::Status UpdateInTx(const Site& s) {
    auto tx = db_->Begin();
    if (!tx) return util::Fail(tx.error());
    TRY(s.Update(*tx));
    return tx->Commit();
  }
  // New() plus a destination that can be created. Tests change one setting on top of this, so a
  // reported violation comes from that change.
  Site Valid() {
    Site s = New();
    s.DestPath = dir_ / "www";
    return s;
  }
  // Reads the raw column past Fetch, to show the form written rather than the value parsed from
  // it. A missing row fails the test but does not stop it.
  std::string Stored(const std::string& key) {
    std::string v;
    EXPECT_TRUE(db_->QueryRow("SELECT value FROM site WHERE name = ?", {key}).Scan(v));
    return v;
  }
  // Declared before db_ because members are destroyed in reverse order: the database goes first,
  // then the folder that holds its file.
  testutil::ScratchDir dir_;
  std::unique_ptr<DB> db_;
};

TEST_F(SiteTest, EmptyTableGivesTheDefaults) {
  Site s = Fetch(*db_).value();
  EXPECT_EQ(s.Title, "My Website");
  EXPECT_EQ(s.SubTitle.size(), 11u);
  EXPECT_EQ(s.UpLimitBytes(), 25'000'000);
  // A limit too large to multiply stays at the end of the range.
  Site huge = s;
  // About 9.2e15, which overflows 64 bits when multiplied by anything much above 1000, so the
  // result has to be clamped.
  huge.UpLimitMB = INT64_MAX / 1000;
  EXPECT_EQ(huge.UpLimitBytes(), INT64_MAX);
  // The negative side clamps to INT64_MIN, which is one below -INT64_MAX.
  huge.UpLimitMB = -huge.UpLimitMB;
  EXPECT_EQ(huge.UpLimitBytes(), INT64_MIN);
  EXPECT_EQ(s.DefaultPreview, opt::imgvar::ImgVar::Normal);
  EXPECT_FALSE(s.DefaultWatermark.IsSet());
  EXPECT_FALSE(s.HasLogo());
}

TEST_F(SiteTest, StoredFormsReadAndWriteBack) {
  // The rows mix older and odd forms: a rating as a number, a watermark ID of fifteen A's that
  // reads as unset, a title with outer spaces, and a name that Fetch must pass over without
  // failing.
  ASSERT_TRUE(db_->Exec("INSERT INTO site (name, value) VALUES ('def_rating', '70'), ('def_watermark', 'AAAAAAAAAAAAAAA'), "
                        "('up_limit_mb', '7'), ('title', ' Mine '), ('unknown', 'x')"));
  Site s = Fetch(*db_).value();
  EXPECT_TRUE(s.DefaultRating.IsAdult());
  EXPECT_FALSE(s.DefaultWatermark.IsSet());
  EXPECT_EQ(s.UpLimitMB, 7);
  EXPECT_EQ(s.Title, " Mine ");
  s.DestPath = dir_ / "www";
  ASSERT_TRUE(UpdateInTx(s));
  // Writing back replaces the form that was read: 70 becomes the word adult, and the unset
  // watermark becomes an empty string. def_preview had no row before, so Update stores defaults
  // too.
  EXPECT_EQ(Stored("def_rating"), "adult");
  EXPECT_EQ(Stored("def_watermark"), "");
  EXPECT_EQ(Stored("def_preview"), "normal");
  EXPECT_EQ(Stored("title"), " Mine ");

  // With 70 read as adult above and 63 not, the boundary for numeric ratings lies between the two.
  ASSERT_TRUE(db_->Exec("UPDATE site SET value = '63' WHERE name = 'def_rating'"));
  EXPECT_FALSE(Fetch(*db_).value().DefaultRating.IsAdult());

  // An unreadable value makes the whole Fetch fail; it does not fall back to the default limit.
  ASSERT_TRUE(db_->Exec("UPDATE site SET value = 'lots' WHERE name = 'up_limit_mb'"));
  auto bad = Fetch(*db_);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text().rfind("could not parse upload limit: ", 0), 0u) << bad.error().text();
}

// The reservation against text and data mining is on for a site that never
// stored it, goes off only when stored so, and a stored value of another
// form is refused rather than read as either.
TEST_F(SiteTest, ReservationIsOnUnlessStoredOff) {
  Site s = Fetch(*db_).value();
  EXPECT_TRUE(s.Reserve);
  EXPECT_EQ(s.TDMPolicy, "");

  s = Valid();
  s.Reserve = false;
  s.TDMPolicy = "https://art.example/tdm-policy.json";
  ASSERT_TRUE(UpdateInTx(s));
  EXPECT_EQ(Stored("tdm_reserve"), "off");
  Site back = Fetch(*db_).value();
  EXPECT_FALSE(back.Reserve);
  EXPECT_EQ(back.TDMPolicy, "https://art.example/tdm-policy.json");
  EXPECT_TRUE(back.Regen(Valid())) << "the reservation changes every page";

  ASSERT_TRUE(db_->Exec("UPDATE site SET value = 'yes' WHERE name = 'tdm_reserve'"));
  auto bad = Fetch(*db_);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "could not parse TDM reservation `yes`: want on or off");

  // The three fail for different reasons: no URL at all, a scheme other than http or https, and a
  // path without a host. The exact field list also proves that the rest of Valid() passes.
  for (const char* policy : {"not a url", "ftp://art.example/p", "/policy.json"}) {
    Site p = Valid();
    p.TDMPolicy = policy;
    EXPECT_EQ(p.Valid().Fields(), std::vector<std::string>{"site.tdm_policy"}) << policy;
  }
}

// Pictures carry the reservation and their page's address: a change of
// either marks every picture as changed, so that a pass writes their
// variants again; other settings leave them.
TEST_F(SiteTest, SettingsThatPicturesCarryMarkThemChanged) {
  ASSERT_TRUE(UpdateInTx(Valid()));
  ASSERT_TRUE(db_->Exec("INSERT INTO img (id, mime, x, y, data) VALUES ('BBBBBBBBBBBBBBB', 'image/webp', 1, 1, x'00')"));
  // A low fixed mark: still 1000 later means the picture was left alone, anything greater means it
  // was marked again.
  ASSERT_TRUE(db_->Exec("UPDATE img SET mod = 1000"));
  auto mod = [&] {
    std::int64_t m = 0;
    EXPECT_TRUE(db_->QueryRow("SELECT mod FROM img").Scan(m));
    return m;
  };
  Site s = Valid();
  s.Title = "Another title";
  ASSERT_TRUE(UpdateInTx(s));
  EXPECT_EQ(mod(), 1000);
  // s still carries the title stored by the last update, so the reservation is the sole difference
  // from the stored settings. The URL step below works the same way after the mark is reset.
  s.Reserve = false;
  ASSERT_TRUE(UpdateInTx(s));
  EXPECT_GT(mod(), 1000);
  ASSERT_TRUE(db_->Exec("UPDATE img SET mod = 1000"));
  s.URL = "https://elsewhere.example";
  ASSERT_TRUE(UpdateInTx(s));
  EXPECT_GT(mod(), 1000);
}

TEST_F(SiteTest, URLAndOtherRules) {
  struct Case {
    std::string url;
    std::vector<std::string> msgs;
  } cases[] = {
      {"https://art.example", {}},
      {"https://art.example/", {"site URL must not end with a slash (/)"}},
      {"https://art.example/gallery?x=1", {"site URL must not have a query (?)"}},
      {"ftp://art.example", {"site URL must start with http:// or https://"}},
      {"", {"site URL must not be blank", "site URL must start with http:// or https://", "site URL must have a hostname"}},
  };
  for (const auto& c : cases) {
    Site s = Valid();
    s.URL = c.url;
    FieldVal fv = s.Valid();
    std::vector<std::string> got;
    for (const auto& e : fv.Get("site.url")) got.push_back(e.Err.text());
    EXPECT_EQ(got, c.msgs) << c.url;
    // Len counts fields, not messages: the empty URL yields three messages under site.url and
    // still a length of 1.
    EXPECT_EQ(fv.Len(), c.msgs.empty() ? 0u : 1u) << c.url;
  }
  Site s = Valid();
  s.Title = "   ";
  // A blank subtitle is allowed, unlike a blank title, so it must not show up in the field list
  // below.
  s.SubTitle = "   ";
  s.Lang = "english";
  s.UpLimitMB = 0;
  FieldVal fv = s.Valid();
  EXPECT_EQ(fv.Fields(), (std::vector<std::string>{"site.lang", "site.title", "site.up_limit_mb"}));
  EXPECT_EQ(fv.Get("site.lang")[0].Err.text().rfind("site language must be in BCP47 format (e.g. en, en-US, es, es-419): ", 0), 0u);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "www"));  // made as a side effect

  // A regular file in the middle of the path makes creating the folder fail, whatever rights the
  // test runs with.
  testutil::WriteFile(dir_ / "file", "x");
  s = Valid();
  s.DestPath = dir_ / "file/www";
  EXPECT_EQ(s.Valid().Get("site.dest_path")[0].Err.text().rfind("site destination path could not be made: ", 0), 0u);
  // Update validates by itself, and its error can be turned back into the field report.
  auto st = UpdateInTx(s);
  ASSERT_FALSE(st);
  EXPECT_NE(AsFieldVal(st.error()), nullptr);
}

TEST_F(SiteTest, DestinationMustNotHoldTheDatabaseNorTouchTheTemporaryDirectory) {
  // The database is dir_/site.db.
  const std::string refused_db = "site destination path must not be the database's folder or a folder above it: ";
  const std::string refused_tmp = "site destination path must not lie inside the temporary directory: ";
  const std::string refused_above_tmp = "site destination path must not be a folder above the temporary directory: ";
  const std::filesystem::path tmp_parent = std::filesystem::path(util::TmpDir()).parent_path();
  // Another name for the folder that holds the temporary directory.
  std::filesystem::create_directory_symlink(tmp_parent, dir_ / "tmp-parent");
  // Paths are judged by where they lead, not by spelling: www/../public is accepted while www/..
  // is the database's folder. The symlink row works only while its middle component equals the
  // last component of util::TmpDir().
  struct Case {
    std::string dest;
    std::string msg;  // "" when accepted
  } cases[] = {
      {dir_ / "www", ""},
      {dir_ / "www/../public", ""},
      {dir_.path(), refused_db},
      {dir_ / "www/..", refused_db},
      {dir_ / "", refused_db},
      {std::filesystem::path(dir_.path()).parent_path().string(), refused_db},
      {"/", refused_db},
      {util::TmpDir() + "/site", refused_tmp},
      {util::TmpDir(), refused_tmp},
      {dir_ / "tmp-parent/plinthwick/site", refused_tmp},
      {tmp_parent.string(), refused_above_tmp},
      {tmp_parent.parent_path().string(), refused_above_tmp},
      {dir_ / "tmp-parent", refused_above_tmp},
      {dir_ / "tmp-parent/./", refused_above_tmp},
  };
  // Must run before the loop, so that the path through the symlink leads to an existing folder.
  ASSERT_TRUE(util::CreateTmpDir());
  for (const auto& c : cases) {
    Site s = Valid();
    s.DestPath = c.dest;
    auto st = UpdateInTx(s);
    if (c.msg.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a success.
      EXPECT_TRUE(st) << c.dest << ": " << st.error().text();
      continue;
    }
    ASSERT_FALSE(st) << c.dest;
    const FieldVal* fv = AsFieldVal(st.error());
    ASSERT_NE(fv, nullptr) << c.dest;
    // "/" is above the database and the temporary directory alike, and so
    // is /tmp when TMPDIR is unset: each reason is listed.
    std::vector<std::string> got;
    for (const auto& v : fv->Get("site.dest_path")) got.push_back(v.Err.text());
    // The message ends with the path as the caller gave it, not with its resolved form.
    EXPECT_THAT(got, ::testing::Contains(c.msg + c.dest)) << c.dest;
  }
}

TEST_F(SiteTest, LogoAndRegen) {
  Site before = Valid();
  ASSERT_TRUE(UpdateInTx(before));
  // The upload limit does not appear on pages, so changing it needs no new build; the footer does.
  Site limit = before;
  limit.UpLimitMB = 50;
  EXPECT_FALSE(limit.Regen(before));
  Site footer = before;
  footer.Footer = "Made by hand";
  EXPECT_TRUE(footer.Regen(before));

  Site with_logo = Fetch(*db_).value();
  with_logo.DestPath = before.DestPath;
  util::MemReader r(testutil::SaveAs(testutil::Photo(64, 64), ".png"));
  util::Context ctx;
  ASSERT_TRUE(with_logo.Logo.ImgInput(ctx, "image/png", r));
  ASSERT_TRUE(UpdateInTx(with_logo));
  EXPECT_FALSE(with_logo.Logo.Logo);  // the caller's record is left alone
  // The logo flag shows up only on a record fetched anew, and the equal ID ties it to the picture
  // uploaded above.
  Site again = Fetch(*db_).value();
  EXPECT_TRUE(again.HasLogo());
  EXPECT_EQ(again.Logo.ID, with_logo.Logo.ID);
  EXPECT_TRUE(again.Regen(before));
}

}  // namespace
}  // namespace stor::site
