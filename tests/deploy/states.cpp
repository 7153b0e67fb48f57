/*
 * Saves a small site's records in one transaction and turns output folders into maps that tests
 * can compare. DirFiles reads a folder; its map can pass through Without, which drops the entries
 * naming given IDs, and through Digests, which shortens what a failed comparison prints.
 */
#include "deploy/states.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "testutil/images.h"
#include "testutil/testutil.h"
#include "util/context.h"
#include "util/reader.h"

namespace deploytest {

StatesSite SaveStatesSite(stor::DB& db) {
  StatesSite s;
  s.Feed.ID = stor::NewID();
  s.Feed.Name = "Works";
  s.Feed.Desc = "Ink drawings.";
  stor::tag::Tag ink;
  ink.ID = stor::NewID();
  ink.Name = "ink";
  const std::int64_t now = stor::Time::Now().Unix();
  auto tx = db.Begin();
  EXPECT_TRUE(tx) << tx.error().text();
  // EXPECT_TRUE does not leave the function, so this return keeps *tx from being used without a
  // transaction.
  if (!tx) return s;
  // The feed and the tag are saved before the posts that refer to them.
  for (auto st : {s.Feed.Save(*tx), ink.Save(*tx)}) EXPECT_TRUE(st) << st.error().text();
  // Publication times in seconds from a single clock reading: an hour ago, none, and a day ahead.
  const std::pair<stor::post::Post*, std::optional<std::int64_t>> posts[] = {
      {&s.Published, now - 3600}, {&s.Draft, std::nullopt}, {&s.Due, now + 86400}};
  for (auto [p, pub] : posts) {
    p->ID = stor::NewID();
    p->Name = p == &s.Published ? "Published" : p == &s.Draft ? "Draft" : "Due";
    p->Body = "Ink on paper.";
    if (pub) p->Pub = stor::NullTime{stor::Time::FromUnix(*pub), true};
    p->Feed = stor::item::Feed(s.Feed.ID, s.Feed.Mod, s.Feed.Link, s.Feed.Name);
    p->Tags = {ink};
    util::Context ctx;
    util::MemReader r(testutil::SaveAs(testutil::Photo(200, 150), ".jpg"));
    EXPECT_TRUE(p->Img.ImgInput(ctx, "image/jpeg", r));
    auto st = p->Save(*tx);
    EXPECT_TRUE(st) << st.error().text();
  }
  EXPECT_TRUE(tx->Commit());
  return s;
}

std::map<std::string, std::string> DirFiles(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    // Keys are relative to dir, so maps of two different folders compare directly.
    if (e.is_regular_file()) out[std::filesystem::relative(e.path(), dir).string()] = testutil::ReadFile(e.path().string());
  }
  return out;
}

std::map<std::string, std::string> Digests(std::map<std::string, std::string> files) {
  // Gives "size:hash", so 13 bytes become "13:" and a number. std::hash promises equal results
  // only within one run of the program, so digests must not be stored.
  for (auto& [path, bytes] : files) bytes = std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
  return files;
}

std::map<std::string, std::string> Without(std::map<std::string, std::string> files,
                                           const std::vector<stor::ID>& ids) {
  std::erase_if(files, [&](const auto& f) {
    for (const auto& id : ids) {
      // Matches anywhere in the relative path, in a folder's name as well as a file's.
      if (f.first.find(id.String()) != std::string::npos) return true;
    }
    return false;
  });
  return files;
}

}  // namespace deploytest
