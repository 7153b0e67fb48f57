// The schema's triggers and views, on a database carried through every
// migration.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "stor/id.h"
#include "testutil/db.h"

namespace stor {
namespace {

using nlohmann::json;

// Rows go in as plain SQL rather than through the record types, so whatever changes beyond the
// statement itself is the work of the schema. Each test has a database of its own.
class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = testutil::MigratedDB(dir_); }

  // For statements that must succeed; one string may hold several. A failed ASSERT leaves only
  // this helper, so the calling test runs on.
  void Exec(const std::string& sql) {
    auto res = db_->Exec(sql);
    ASSERT_TRUE(res) << sql << "\n" << res.error().text();
  }
  // For statements that may be rejected: the error is returned and not recorded as a test failure.
  util::Status TryExec(const std::string& sql) {
    auto res = db_->Exec(sql);
    if (!res) return util::Fail(res.error());
    return {};
  }
  int64_t Int(const std::string& sql) {
    int64_t v = -1;
    auto st = db_->QueryRow(sql).Scan(v);
    EXPECT_TRUE(st) << sql << "\n" << (st ? "" : st.error().text());
    return v;
  }
  std::optional<std::string> Text(const std::string& sql) {
    std::optional<std::string> v;
    auto st = db_->QueryRow(sql).Scan(v);
    EXPECT_TRUE(st) << sql << "\n" << (st ? "" : st.error().text());
    return v;
  }
  int64_t Mod(const std::string& table, const std::string& id) {
    return Int("SELECT mod FROM " + table + " WHERE id = '" + id + "'");
  }

  testutil::ScratchDir dir_;
  std::unique_ptr<DB> db_;
};

// Fixed IDs keep the SQL below readable.
const std::string P = "PPPPPPPPPPPPPP2", R = "RRRRRRRRRRRRRR2", U = "UUUUUUUUUUUUUU2";
const std::string F = "FFFFFFFFFFFFFF2", G = "GGGGGGGGGGGGGG2";
const std::string I = "IIIIIIIIIIIIII2", J = "JJJJJJJJJJJJJJ2", K = "KKKKKKKKKKKKKK2";
const std::string T = "TTTTTTTTTTTTTT2", W = "WWWWWWWWWWWWWW2", V = "VVVVVVVVVVVVVV2";
const std::string C = "CCCCCCCCCCCCCC2";

// A valid ID that starts with prefix.
std::string Id(const std::string& prefix) { return prefix + std::string(15 - prefix.size(), 'Q'); }

// Every row starts with mod = 1, so any trigger that marks it shows.
std::string Seed() {
  return "INSERT INTO img (id, mod, mime, alt, water_id) VALUES ('" + I + "', 1, 'image/webp', 'a', '" + W +
         "'), ('" + J + "', 1, 'image/webp', 'wm', NULL), ('" + K + "', 1, 'image/webp', 'k', NULL);"
         "INSERT INTO water (id, mod, name, img_id) VALUES ('" + W + "', 1, 'mark', '" + J + "');"
         "INSERT INTO av (id, mod, mime) VALUES ('" + V + "', 1, 'video/mp4');"
         "INSERT INTO track (id, mod, av_id, kind, lang, data) VALUES ('" + C + "', 1, '" + V +
         "', 'captions', 'en', 'WEBVTT');"
         "INSERT INTO feed (id, mod, name, \"desc\", img_id) VALUES ('" + F + "', 1, 'Art', 'd', '" + I + "'), ('" +
         G + "', 1, 'Other', 'd', NULL);"
         "INSERT INTO post (id, mod, name, feed_id, img_id, av_id) VALUES ('" + P + "', 1, 'p', '" + F + "', '" + I +
         "', '" + V + "'), ('" + R + "', 1, 'r', NULL, NULL, NULL), ('" + U + "', 1, 'u', NULL, NULL, NULL);"
         "INSERT INTO tag (id, mod, name) VALUES ('" + T + "', 1, 'ink');"
         "INSERT INTO post_tag (post_id, tag_id) VALUES ('" + P + "', '" + T + "');"
         "INSERT INTO ref (src, stbl, typ, dst, dtbl, idx) VALUES ('" + R + "', 'post', 0, '" + P + "', 'post', 0), ('" +
         G + "', 'feed', 0, '" + P + "', 'post', 0);";
}

TEST_F(SchemaTest, ChangesMarkWhatShowsOrLinksToTheRow) {
  struct Case {
    const char* name;
    std::string change;
    // moved names rows the change must stamp, kept those it must not. Renaming tag T, for example,
    // stamps T and its post P but not U.
    std::vector<std::pair<std::string, std::string>> moved, kept;
  } cases[] = {
      {"post body", "UPDATE post SET body = 'x' WHERE id = '" + P + "'",
       {{"post", P}, {"feed", F}, {"post", R}, {"feed", G}}, {{"post", U}, {"img", I}}},
      {"post moved to another feed marks only the new one", "UPDATE post SET feed_id = '" + G + "' WHERE id = '" + P + "'",
       {{"post", P}, {"feed", G}}, {{"feed", F}}},
      {"tag name", "UPDATE tag SET name = 'ink2' WHERE id = '" + T + "'", {{"tag", T}, {"post", P}}, {{"post", U}}},
      {"image alt", "UPDATE img SET alt = 'b' WHERE id = '" + I + "'",
       {{"img", I}, {"post", P}, {"feed", F}}, {{"post", U}, {"water", W}}},
      {"watermark picture", "UPDATE img SET alt = 'b' WHERE id = '" + J + "'", {{"img", J}, {"water", W}}, {{"img", I}}},
      {"watermark", "UPDATE water SET name = 'mark2' WHERE id = '" + W + "'", {{"water", W}, {"img", I}}, {{"img", K}}},
      {"av", "UPDATE av SET x = 640 WHERE id = '" + V + "'", {{"av", V}, {"post", P}}, {{"post", U}}},
      {"track", "UPDATE track SET label = 'English' WHERE id = '" + C + "'", {{"track", C}, {"post", P}}, {{"post", U}}},
      {"a statement that sets mod itself does not cascade",
       "UPDATE post SET body = 'y', mod = 5 WHERE id = '" + P + "'", {}, {{"feed", F}, {"post", R}}},
      {"marking through the item view", "UPDATE item SET mod = 9 WHERE id = '" + C + "'", {}, {{"post", P}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The IDs are fixed, so the rows of the previous case have to go before Seed can insert them
    // again with every mod back at 1.
    Exec("DELETE FROM post; DELETE FROM feed; DELETE FROM img; DELETE FROM water; DELETE FROM av;"
         "DELETE FROM track; DELETE FROM tag; DELETE FROM post_tag; DELETE FROM ref; DELETE FROM site;");
    Exec(Seed());
    Exec(c.change);
    // A trigger's stamp is far above 1000, while values from 1 to 9 come from Seed or from a
    // statement that sets mod itself, so the two groups cannot be confused.
    for (const auto& [table, id] : c.moved) EXPECT_GT(Mod(table, id), 1000) << table << " " << id;
    for (const auto& [table, id] : c.kept) EXPECT_LE(Mod(table, id), 9) << table << " " << id;
  }
  // Reads what the last case left behind, so the item view case has to stay at the end of the
  // list.
  EXPECT_EQ(Mod("track", C), 9);  // the item view wrote into the track table
}

TEST_F(SchemaTest, OneLogoAtATime) {
  Exec(Seed());
  Exec("UPDATE img SET logo = 1 WHERE id = '" + I + "'");
  // Clears the stamps of the first change, so that those found below come from the second. A
  // statement that sets mod itself is not stamped over.
  Exec("UPDATE img SET mod = 1");
  Exec("UPDATE img SET logo = 1 WHERE id = '" + K + "'");
  EXPECT_EQ(Int("SELECT count(*) FROM img WHERE logo = 1"), 1);
  EXPECT_EQ(Int("SELECT logo FROM img WHERE id = '" + K + "'"), 1);
  // All three images are stamped, J included, though it never was the logo.
  EXPECT_EQ(Int("SELECT count(*) FROM img WHERE mod = 1"), 0);
  EXPECT_EQ(Int("SELECT logo FROM item WHERE id = '" + K + "'"), 1);
}

TEST_F(SchemaTest, DeletesCleanUpDependentRows) {
  Exec(Seed());
  // Seed only has references that lead to P. This one starts from P, so the check on ref below
  // covers both directions.
  Exec("INSERT INTO ref (src, stbl, typ, dst, dtbl, idx) VALUES ('" + P + "', 'post', 1, '" + K + "', 'img', 0)");
  Exec("DELETE FROM post WHERE id = '" + P + "'");
  // The post takes its own media with it, even though feed F uses the same image; F itself stays.
  EXPECT_EQ(Int("SELECT count(*) FROM img WHERE id = '" + I + "'"), 0);
  EXPECT_EQ(Int("SELECT count(*) FROM av"), 0);
  // The track hangs on the av and not on the post, so it goes when the av does.
  EXPECT_EQ(Int("SELECT count(*) FROM track"), 0);
  EXPECT_EQ(Int("SELECT count(*) FROM post_tag"), 0);
  EXPECT_EQ(Int("SELECT count(*) FROM ref WHERE src = '" + P + "' OR dst = '" + P + "'"), 0);
  EXPECT_EQ(Int("SELECT count(*) FROM feed WHERE id = '" + F + "'"), 1);

  // Gives G a post, and the next line a picture. Deleting the feed must remove the picture but
  // keep the post, with its feed_id set to NULL.
  Exec("UPDATE post SET feed_id = '" + G + "' WHERE id = '" + U + "'");
  Exec("INSERT INTO img (id, mime) VALUES ('LLLLLLLLLLLLLL2', 'image/webp'); UPDATE feed SET img_id = 'LLLLLLLLLLLLLL2' WHERE id = '" + G + "'");
  Exec("DELETE FROM feed WHERE id = '" + G + "'");
  EXPECT_EQ(Text("SELECT feed_id FROM post WHERE id = '" + U + "'"), std::nullopt);
  EXPECT_EQ(Int("SELECT count(*) FROM ref WHERE src = '" + G + "'"), 0);
  EXPECT_EQ(Int("SELECT count(*) FROM img WHERE id = 'LLLLLLLLLLLLLL2'"), 0);

  Exec("INSERT INTO site (name, value) VALUES ('def_watermark', '" + W + "')");
  // Image I, the one Seed marked, is gone by now, so K takes W to give the delete an image to
  // clear.
  Exec("UPDATE img SET water_id = '" + W + "' WHERE id = '" + K + "'");
  Exec("DELETE FROM water WHERE id = '" + W + "'");
  EXPECT_EQ(Int("SELECT count(*) FROM img WHERE water_id IS NOT NULL"), 0);
  EXPECT_EQ(Int("SELECT count(*) FROM site WHERE name = 'def_watermark'"), 0);
  EXPECT_EQ(Int("SELECT count(*) FROM img WHERE id = '" + J + "'"), 0);

  Exec("INSERT INTO water (id, name, img_id) VALUES ('" + W + "', 'again', '" + K + "')");
  // The default names another watermark this time, so deleting W must leave the setting alone.
  Exec("INSERT INTO site (name, value) VALUES ('def_watermark', 'OTHERWATERMARK2')");
  Exec("DELETE FROM water WHERE id = '" + W + "'");
  EXPECT_EQ(Text("SELECT value FROM site WHERE name = 'def_watermark'"), "OTHERWATERMARK2");
}

TEST_F(SchemaTest, ConstraintsRejectBadRows) {
  Exec(Seed());
  struct Case {
    std::string sql;
    // Says whether the database must accept the statement. The cases share one database and run in
    // order, and a rejected row leaves nothing behind, so the third can use the same CAP3 ID as
    // the two before it. The second fails because V already has English captions from Seed;
    // English subtitles are a different kind and pass.
    bool ok;
  } cases[] = {
      {"INSERT INTO track (id, av_id, lang, data) VALUES ('" + Id("CAP3") + "', '" + V + "', 'de', 'x')", false},
      {"INSERT INTO track (id, av_id, kind, lang, data) VALUES ('" + Id("CAP3") + "', '" + V + "', 'captions', 'en', 'x')", false},
      {"INSERT INTO track (id, av_id, kind, lang, data) VALUES ('" + Id("CAP3") + "', '" + V + "', 'subtitles', 'en', 'x')", true},
      {"INSERT INTO file (id, link, data) VALUES ('FILEAAAAAAAAAA2', 'dir\\name.txt', 'x')", false},
      {"INSERT INTO file (id, link, data) VALUES ('FILEAAAAAAAAAA3', '/what?.txt', 'x')", false},
      {"INSERT INTO file (id, link, data) VALUES ('FILEAAAAAAAAAA4', 'c:/x.txt', 'x')", false},
      {"INSERT INTO file (id, link, data) VALUES ('FILEAAAAAAAAAA5', '', 'x')", false},
      {"INSERT INTO file (id, link, data) VALUES ('FILEAAAAAAAAAA6', '/robots.txt', 'x')", true},
      {"INSERT INTO tag (id, name) VALUES ('AAAAAAAAAAAAAAA', 'unset id')", false},
      {"INSERT INTO tag (id, name) VALUES ('TAGAAAAAAAAAA1X', 'bad char')", false},
      {"INSERT INTO tag (id, name) VALUES ('TAGAAAAAAAAAAA2', 'ink')", false},  // names are unique
      {"INSERT INTO post (id, name) VALUES ('AAAAAAAAAAAAAAA', 'unset id is allowed for posts')", true},
      {"INSERT INTO feed (id, name, \"desc\", disp) VALUES ('FEEDAAAAAAAAAA2', 'n', 'd', 'table')", false},
      {"INSERT INTO site (name, value) VALUES ('', 'x')", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TryExec(c.sql).has_value(), c.ok) << c.sql;
  }
}

TEST_F(SchemaTest, ItemViewListsEveryKind) {
  Exec(Seed());
  Exec("INSERT INTO file (id, link, data) VALUES ('FILEAAAAAAAAAA2', '/robots.txt', 'x')");
  // The view builds a track's name from its av ID, language and kind.
  EXPECT_EQ(Text("SELECT name FROM item WHERE id = '" + C + "'"), V + "-en-captions");
  EXPECT_EQ(Text("SELECT tbl FROM item WHERE id = 'FILEAAAAAAAAAA2'"), "file");
  EXPECT_EQ(Text("SELECT link FROM item WHERE id = 'FILEAAAAAAAAAA2'"), "/robots.txt");
  EXPECT_EQ(Int("SELECT count(*) FROM item"), 12);
  EXPECT_EQ(Int("SELECT count(*) FROM item WHERE tbl = 'img'"), 3);
}

TEST_F(SchemaTest, PostViewShowsMediaTracksFeedAndTags) {
  Exec(Seed());
  // C was inserted before both of these, yet comes last in the view: the default track leads, and
  // the other two follow with de before en.
  Exec("INSERT INTO track (id, av_id, def, kind, lang, label, data) VALUES ('" + Id("CAP3") + "', '" + V +
       "', 1, 'subtitles', 'fr', 'Français', 'WEBVTT x'), ('" + Id("CAP4") + "', '" + V + "', 0, 'subtitles', 'de', 'Deutsch', 'W')");
  Exec("INSERT INTO tag (id, name) VALUES ('" + Id("TAG3") + "', 'ash'); INSERT INTO post_tag VALUES ('" + P + "', '" + Id("TAG3") + "')");

  auto tracks = json::parse(Text("SELECT tracks FROM vpost WHERE id = '" + P + "'").value());
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(tracks[0]["lang"], "fr");  // the default track first
  // nlohmann does not treat the number 1 as equal to true, so the view has to give a JSON boolean.
  EXPECT_EQ(tracks[0]["def"], true);
  EXPECT_EQ(tracks[0]["size"], 8);
  EXPECT_EQ(tracks[1]["lang"], "de");
  EXPECT_EQ(tracks[2]["lang"], "en");
  EXPECT_EQ(tracks[2]["def"], false);
  for (const char* key : {"id", "ts", "mod", "av_id", "def", "kind", "lang", "label", "size"}) {
    EXPECT_TRUE(tracks[0].contains(key)) << key;
  }

  auto tags = json::parse(Text("SELECT tags FROM vpost WHERE id = '" + P + "'").value());
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0]["name"], "ash");
  EXPECT_EQ(tags[1]["name"], "ink");
  EXPECT_EQ(tags[0].size(), 3u);  // id, mod, name

  auto feed = json::parse(Text("SELECT feed FROM vpost WHERE id = '" + P + "'").value());
  // The whole object is compared, so a further key would fail. mod is still 1, so adding tracks
  // and a tag to P has not stamped its feed.
  EXPECT_EQ(feed, (json{{"id", F}, {"mod", 1}, {"link", ""}, {"name", "Art"}}));

  // A post without media or relations.
  EXPECT_EQ(Text("SELECT tracks FROM vpost WHERE id = '" + R + "'"), std::nullopt);
  // Nothing to list gives NULL and not an empty JSON array, so a reader has to test for it before
  // parsing.
  EXPECT_EQ(Text("SELECT tags FROM vpost WHERE id = '" + R + "'"), std::nullopt);
  EXPECT_EQ(Text("SELECT feed FROM vpost WHERE id = '" + R + "'"), std::nullopt);
  EXPECT_EQ(Text("SELECT img_id FROM vpost WHERE id = '" + R + "'"), "AAAAAAAAAAAAAAA");
  // One NULL term would make the whole sum NULL, so 0 shows that all three columns read as numbers
  // even without media.
  EXPECT_EQ(Int("SELECT img_ts + av_mod + embed_typ FROM vpost WHERE id = '" + R + "'"), 0);
  EXPECT_EQ(Text("SELECT concat(link, body, cw, av_mime, embed_key) FROM vpost WHERE id = '" + R + "'"), "");
}

TEST_F(SchemaTest, ShowIDPicksTheFirstShownMediaAndTheFeedFallbackPicture) {
  Exec(Seed());
  Exec("INSERT INTO ref (src, stbl, typ, dst, dtbl, idx) VALUES ('" + R + "', 'post', 1, '" + K + "', 'img', 3), ('" +
       R + "', 'post', 1, '" + J + "', 'img', 1), ('" + R + "', 'post', 0, '" + I + "', 'img', 0)");
  EXPECT_EQ(Text("SELECT show_id FROM vpost WHERE id = '" + R + "'"), J);
  EXPECT_EQ(Text("SELECT show_id FROM vpost WHERE id = '" + P + "'"), std::nullopt);  // has its own media

  // Feed G has no picture: its newest published, uncensored, general post lends one.
  Exec("INSERT INTO post (id, name, pub, feed_id, img_id, cw) VALUES "
       "('NEWESTQQQQQQQQQ', 'newest', 300, '" + G + "', '" + K + "', 'spiders'),"
       "('ADULTQQQQQQQQQQ', 'adult', 250, '" + G + "', '" + K + "', NULL),"
       "('DRAFTQQQQQQQQQQ', 'draft', NULL, '" + G + "', '" + K + "', NULL),"
       "('OLDERQQQQQQQQQQ', 'older', 200, '" + G + "', '" + J + "', ''),"
       "('OLDESTQQQQQQQQQ', 'oldest', 100, '" + G + "', '" + I + "', NULL)");
  Exec("UPDATE post SET rating = 64 WHERE id = 'ADULTQQQQQQQQQQ'");
  // From the newest down: the post at 300 has a cw, the one at 250 has rating 64, and the draft
  // has no date. The post at 200 has an empty cw, which counts as none, so its image J is lent and
  // the one at 100 is not needed.
  EXPECT_EQ(Text("SELECT show_id FROM vfeed WHERE id = '" + G + "'"), J);
  EXPECT_EQ(Text("SELECT show_id FROM vfeed WHERE id = '" + F + "'"), std::nullopt);
  EXPECT_GT(Int("SELECT img_ts FROM vfeed WHERE id = '" + G + "'"), 1000);  // now, when there is no picture
}

}  // namespace
}  // namespace stor
