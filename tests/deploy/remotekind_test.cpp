#include "deploy/remotekind.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "testutil/testutil.h"

namespace {

// Remotes as the owner may name them on the command line, against a
// configuration file of two remotes and two set by variables.
TEST(RemoteKind, OnlyBucketsOfStorageServicesAreObjectStorage) {
  testutil::ScratchDir scratch;
  testutil::WriteFile(scratch / "rclone.conf",
                      "[pics]\ntype = b2\naccount = x\nkey = y\n\n[Mirror]\ntype = alias\nremote = pics:bucket\n");
  ::setenv("RCLONE_CONFIG", (scratch / "rclone.conf").c_str(), 1);
  ::setenv("RCLONE_CONFIG_KINDBUCKET_TYPE", "s3", 1);
  ::setenv("RCLONE_CONFIG_KINDHOST_TYPE", "sftp", 1);
  struct Case {
    const char* remote;
    bool want;
  } cases[] = {
      {"/srv/www", false},
      {"./a:b", false},
      {":s3,provider=Other:bucket/site", true},
      {":sftp,host=example.org:site", false},
      {"pics:bucket/site", true},
      {"pics,versions=true:bucket", true},
      {"Mirror:site", false},  // an alias: what it stands for is not looked into
      {"KINDBUCKET:site", true},
      {"kindbucket:site", true},
      {"KINDHOST:site", false},
      {"nosuch:site", false},
  };
  for (const auto& c : cases) EXPECT_EQ(deploy::IsObjectStorage(util::Context(), c.remote), c.want) << c.remote;
  ::unsetenv("RCLONE_CONFIG_KINDBUCKET_TYPE");
  ::unsetenv("RCLONE_CONFIG_KINDHOST_TYPE");
}

}  // namespace
