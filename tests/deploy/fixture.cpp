#include "deploy/fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "deploy/sitefiles.h"

namespace deploytest {

std::map<std::string, std::string> Files(const std::string& dir) {
  auto files = deploy::SiteFiles(dir, {});
  EXPECT_TRUE(files) << files.error().text();
  return files ? *files : std::map<std::string, std::string>{};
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
  auto done = deploy::Deploy(util::Context(), site, target, {}, {});
  EXPECT_TRUE(done) << done.error().text();
  return done ? *done : deploy::Summary{};
}

}  // namespace deploytest
