/*
 * Sets up site folders, deploys them and reads remotes back as maps from path to hash that tests
 * compare. Both reading helpers copy the remote into a new local folder and look at the copy, so
 * one path serves every kind of target. Rclone must be isolated first, since that setting is
 * process-wide and decides which configuration the later calls read.
 */
#include "deploy/fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>

#include "deploy/rclone.h"
#include "deploy/sitefiles.h"

namespace deploytest {

namespace {

// The remote listed in one go where it can be. The S3 test server lists a
// folder level by level without the subfolders of a folder that holds no
// file of its own ("p/" of "p/1/index.html"), so a copy that walks the
// levels would miss what lies below them.
constexpr const char* kWholeListing = "--fast-list";

// A new folder for each call, as rclone's copy does not delete: in a reused one, files since gone
// from the remote would still show.
std::string Fresh(const testutil::ScratchDir& scratch) {
  static std::atomic<int> n = 0;
  const std::string dir = scratch / ("fetched-" + std::to_string(++n));
  std::filesystem::create_directories(dir);
  return dir;
}

// A failed ASSERT leaves only this function, so the test is marked failed while the caller goes on
// with whatever was copied.
void MustRclone(std::vector<std::string> args) {
  auto got = deploy::Rclone({.args = std::move(args), .env = {}, .input = {}, .capture_stdout = false, .on_log = {}},
                            util::Context());
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_EQ(got->status, 0);
}

}  // namespace

// A failed listing is reported and gives an empty map.
FileHashes Files(const std::string& dir) {
  auto files = deploy::SiteFiles(dir, {});
  EXPECT_TRUE(files) << files.error().text();
  return files ? *files : FileHashes{};
}

void IsolateRclone(const testutil::ScratchDir& dir) {
  testutil::WriteFile(dir / "rclone.conf", "");
  ::setenv("RCLONE_CONFIG", (dir / "rclone.conf").c_str(), 1);
}

void Put(const std::string& dir, const std::string& rel, const std::string& bytes) {
  const std::filesystem::path path = std::filesystem::path(dir) / rel;
  std::filesystem::create_directories(path.parent_path());
  testutil::WriteFile(path.string(), bytes);
}

deploy::Summary MustDeploy(const std::string& site, const deploy::Target& target) {
  auto done = deploy::Deploy(util::Context(), {.dir = site, .scratch = "", .exclude = {}}, target, {});
  EXPECT_TRUE(done) << done.error().text();
  return done ? *done : deploy::Summary{};
}

FileHashes Fetch(const std::string& remote, const testutil::ScratchDir& scratch) {
  const std::string dir = Fresh(scratch);
  MustRclone({"copy", kWholeListing, remote, dir});
  return Files(dir);
}

// Copies the whole remote, so a missing file is no rclone error. It can also read the deploy's
// list, which Fetch leaves out.
std::string FetchFile(const std::string& remote, const std::string& rel, const testutil::ScratchDir& scratch) {
  const std::string dir = Fresh(scratch);
  MustRclone({"copy", kWholeListing, remote, dir});
  return testutil::ReadFile(dir + "/" + rel);
}

void Place(const std::string& remote, const std::string& rel, const std::string& bytes,
           const testutil::ScratchDir& scratch) {
  const std::string dir = Fresh(scratch);
  testutil::WriteFile(dir + "/file", bytes);
  // copyto takes the destination as the file's own name, where copy would take it as a folder.
  MustRclone({"copyto", dir + "/file", deploy::RemoteJoin(remote, rel)});
}

std::string Differences(const FileHashes& got, const FileHashes& want) {
  std::string out;
  int n = 0;
  // Counts every difference but writes only the first 20: 23 of them give 20 lines and "3 more".
  auto note = [&](const std::string& path, const char* what) {
    if (++n <= 20) out += path + ": " + what + "\n";
  };
  for (const auto& [path, hash] : want) {
    auto it = got.find(path);
    if (it == got.end()) note(path, "missing");
    else if (it->second != hash) note(path, "other bytes");
  }
  for (const auto& [path, hash] : got) {
    if (!want.contains(path)) note(path, "extra");
  }
  if (n > 20) out += std::to_string(n - 20) + " more\n";
  return out;
}

}  // namespace deploytest
