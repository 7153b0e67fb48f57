// Running the real program in tests: as root where the test needs root and
// as the unprivileged user "nobody" where it needs an ordinary user.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testutil/testutil.h"

namespace cmdtest {

// A port that was free a moment ago.
int FreePort();

// Waits up to a minute for the console on 127.0.0.1:port to answer its home
// page; false when it never did.
bool AwaitConsole(int port);

struct Nobody {
  uid_t uid;
  gid_t gid;
};

Nobody LookupNobody();

// A scratch folder that "nobody" can use, holding a copy of the program
// that "nobody" can run wherever the build folder lives, and a folder
// "site" in it for the database.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;

  void GiveToNobody(const std::string& path);

  // Runs the program as root, in the site folder.
  testutil::ProgramRun AsRoot(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                              const std::function<void(pid_t)>& during = {});

  // Runs the program as nobody, with cwd as its working directory.
  testutil::ProgramRun AsNobody(std::vector<std::string> args, const std::string& cwd,
                                std::map<std::string, std::string> env = {});

  // The schema version stored in the database, or "error: <why>".
  static std::string Version(const std::string& db_path);

  testutil::ScratchDir dir_;
  Nobody nobody_{};
  std::string bin_, site_;
};

}  // namespace cmdtest
