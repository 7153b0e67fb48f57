/*
 * Stages a copy of the built program in a scratch folder and runs it either directly, as root, or
 * through setpriv, as nobody. SetUp runs before each test body and fills in the ids and paths that
 * the other methods rely on. A test then hands files over to nobody, starts the program, and may
 * wait for its console on a port picked beforehand.
 */
#include "cmd/program_fixture.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "stor/db.h"

namespace cmdtest {

namespace fs = std::filesystem;

bool AwaitConsole(int port) {
  httplib::Client c("127.0.0.1", port);
  for (int i = 0; i < 600; ++i) {
    // A refused connection gives an empty result and simply counts as one more try.
    if (auto res = c.Get("/admin/"); res && res->status == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port stays 0, so the kernel picks a free one and getsockname reads it back.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

Nobody LookupNobody() {
  struct passwd* pw = ::getpwnam("nobody");
  if (pw == nullptr) throw std::runtime_error("no user nobody");
  return {pw->pw_uid, pw->pw_gid};
}

void ProgramTest::SetUp() {
  // The skip returns from here, leaving the paths empty, and the test body does not run.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  nobody_ = LookupNobody();
  fs::permissions(dir_.path(), fs::perms(0755));
  bin_ = dir_ / "plinthwick";
  fs::copy_file(PLINTHWICK_BIN, bin_);
  fs::permissions(bin_, fs::perms(0755));
  site_ = dir_ / "site";
  fs::create_directory(site_);
}

void ProgramTest::GiveToNobody(const std::string& path) {
  // A failed assertion leaves only this helper; the calling test carries on, already marked as
  // failed.
  ASSERT_EQ(::chown(path.c_str(), nobody_.uid, nobody_.gid), 0) << path;
}

testutil::ProgramRun ProgramTest::AsRoot(std::vector<std::string> args, std::map<std::string, std::string> env,
                                         const std::function<void(pid_t)>& during) {
  args.insert(args.begin(), bin_);
  return testutil::RunProgram(args, site_, env, during);
}

testutil::ProgramRun ProgramTest::AsNobody(std::vector<std::string> args, const std::string& cwd,
                                           std::map<std::string, std::string> env) {
  // Without --clear-groups the program would keep root's supplementary groups.
  std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody_.uid),
                                   "--regid=" + std::to_string(nobody_.gid), "--clear-groups", bin_};
  argv.insert(argv.end(), args.begin(), args.end());
  return testutil::RunProgram(argv, cwd, env);
}

std::string ProgramTest::Version(const std::string& db_path) {
  auto db = stor::DB::Open(db_path).value();
  std::string v;
  auto st = db->QueryRow("SELECT db FROM version").Scan(v);
  // The error comes back as text so that a test can expect a particular failure.
  return st ? v : "error: " + st.error().text();
}

}  // namespace cmdtest
