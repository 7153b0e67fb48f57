// The media tool launcher as start-up uses it: in a root of its own, as
// another user, as a root without power; and looking up host names for a
// process whose root hides the resolver's configuration.
#include "ffmpeg/launcher.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

#include <fmt/format.h>

#include "testutil/media.h"
#include "testutil/testutil.h"

namespace ffmpeg {
namespace {

namespace fs = std::filesystem;

// The value of a line "<key>:\t<value>" of /proc/<pid>/status.
std::string ProcStatus(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with(key + ":")) continue;
    size_t start = line.find_first_not_of(" \t", key.size() + 1);
    size_t end = line.find_last_not_of(" \t");
    return start == std::string::npos ? "" : line.substr(start, end + 1 - start);
  }
  return "";
}

// A folder that stands for the main process's root after the drop, holding
// its temporary directory /tmp/plinthwick with an input video.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(root_.path(), fs::perms(0755));
    fs::create_directories(root_ / "tmp/plinthwick");
    testutil::MakeVideo(root_ / "tmp/plinthwick/in.mp4", /*audio=*/true);
  }

  void GiveTo(uid_t uid, gid_t gid) {
    for (const char* p : {"tmp", "tmp/plinthwick", "tmp/plinthwick/in.mp4"}) {
      ASSERT_EQ(::chown((root_ / p).c_str(), uid, gid), 0) << p;
    }
  }

  LauncherConfig Config() const {
    LauncherConfig config;
    config.root = root_.path();
    config.tmp_dir = "/tmp/plinthwick";
    return config;
  }

  // Clears the input's metadata into out.mp4, as the main process names it.
  util::Result<Outcome> Clear(const Launcher& launcher) {
    return launcher.Run(ctx_, Request{Op::ClearVideo, "/tmp/plinthwick/in.mp4", "/tmp/plinthwick/out.mp4"});
  }

  testutil::ScratchDir root_;
  util::Context ctx_;
};

// Names resolve inside the root as they would for the main process: an
// absolute symlink there points into the root, not into the host.
TEST_F(LauncherTest, FindsTheTemporaryDirectoryInsideTheRoot) {
  fs::create_directories(root_ / "elsewhere");
  fs::rename(root_ / "tmp/plinthwick", root_ / "elsewhere/plinthwick");
  fs::create_directory_symlink("/elsewhere/plinthwick", root_ / "tmp/plinthwick");
  ASSERT_FALSE(fs::exists("/elsewhere/plinthwick"));  // no such folder on the host

  auto launcher = StartLauncher(Config());
  ASSERT_TRUE(launcher) << launcher.error().text();
  auto r = Clear(**launcher);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(r->exited && r->status == 0) << r->err;
  EXPECT_GT(fs::file_size(root_ / "elsewhere/plinthwick/out.mp4"), 0u);
}

TEST_F(LauncherTest, RunsTheToolAsTheUserTheMainProcessBecomes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  GiveTo(nobody->pw_uid, nobody->pw_gid);

  LauncherConfig config = Config();
  config.identity = Identity{nobody->pw_uid, nobody->pw_gid};
  auto launcher = StartLauncher(config);
  ASSERT_TRUE(launcher) << launcher.error().text();
  const pid_t pid = (*launcher)->pid();
  EXPECT_EQ(ProcStatus(pid, "Uid"), fmt::format("{0}\t{0}\t{0}\t{0}", nobody->pw_uid));
  EXPECT_EQ(ProcStatus(pid, "Gid"), fmt::format("{0}\t{0}\t{0}\t{0}", nobody->pw_gid));
  EXPECT_EQ(ProcStatus(pid, "Groups"), std::to_string(nobody->pw_gid));

  auto r = Clear(**launcher);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(r->exited && r->status == 0) << r->err;
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "tmp/plinthwick/out.mp4").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  EXPECT_EQ(st.st_gid, nobody->pw_gid);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A root-owned database leaves the main process as user 0; the launcher
// keeps that user but none of root's capabilities, and still works.
TEST_F(LauncherTest, AsUserZeroHoldsNoCapabilities) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  LauncherConfig config = Config();
  config.identity = Identity{0, 0};
  auto launcher = StartLauncher(config);
  ASSERT_TRUE(launcher) << launcher.error().text();
  const pid_t pid = (*launcher)->pid();
  EXPECT_EQ(ProcStatus(pid, "Uid"), "0\t0\t0\t0");
  for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"}) {
    EXPECT_EQ(ProcStatus(pid, set), "0000000000000000") << set;
  }
  auto r = Clear(**launcher);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(r->exited && r->status == 0) << r->err;
}

TEST_F(LauncherTest, EndsWithItsOwnerAndReportsAFailedStart) {
  auto launcher = StartLauncher(Config());
  ASSERT_TRUE(launcher) << launcher.error().text();
  const pid_t pid = (*launcher)->pid();
  ASSERT_EQ(::kill(pid, 0), 0);
  launcher->reset();
  EXPECT_NE(::kill(pid, 0), 0);  // gone and reaped

  LauncherConfig bad = Config();
  bad.root = root_ / "missing";
  auto failed = StartLauncher(bad);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "media tool launcher: open " + bad.root + ": No such file or directory");
}

// A caller whose context ends hangs up on its request, which is what makes
// the launcher kill the tool; shown against a stand-in launcher that never
// answers.
TEST(LauncherClient, ACallerWhoseContextEndsHangsUp) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
  Launcher client(0, util::UniqueFd(pair[0]));
  util::UniqueFd channel(pair[1]);

  std::string request;
  bool hung_up = false;
  std::thread stand_in([&] {
    char byte;
    iovec iov{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    if (::recvmsg(channel.get(), &msg, 0) != 1 || CMSG_FIRSTHDR(&msg) == nullptr) return;
    int fd;
    std::memcpy(&fd, CMSG_DATA(CMSG_FIRSTHDR(&msg)), sizeof fd);
    util::UniqueFd sock(fd);
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(sock.get(), buf, sizeof buf, 0)) > 0) request.append(buf, static_cast<size_t>(n));
    hung_up = n == 0;
  });

  util::Context ctx;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ctx.Cancel();
  });
  auto r = client.Run(ctx, Request{Op::Probe, "/tmp/plinthwick/in.mp4", ""});
  canceller.join();
  stand_in.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "context canceled");
  EXPECT_TRUE(hung_up);
  EXPECT_NE(request.find("/tmp/plinthwick/in.mp4"), std::string::npos);
}

// The system's own lookup of host, in this process: "ok" or its failure.
std::string SystemLookup(const char* host) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(host, nullptr, &hints, &list);
  if (rc != 0) return ::gai_strerror(rc);
  ::freeaddrinfo(list);
  return "ok";
}

bool Loopback(const std::string& addr) { return addr.starts_with("127.") || addr == "::1"; }

TEST(LauncherLookup, ResolvesHostNamesAndRefusesAnythingElse) {
  LauncherConfig config;
  config.tmp_dir = "/tmp/plinthwick";
  auto launcher = StartLauncher(config);
  ASSERT_TRUE(launcher) << launcher.error().text();
  const util::Context ctx = util::Context().WithTimeout(std::chrono::seconds(60));

  auto addr = (*launcher)->Lookup(ctx, "localhost");
  ASSERT_TRUE(addr) << addr.error().text();
  EXPECT_TRUE(Loopback(*addr)) << *addr;

  // Refused before any lookup.
  const std::string over_long = std::string(250, 'a') + ".com";
  struct Refusal {
    std::string host, err;
  } refusals[] = {
      {"bad name!", R"(lookup "bad name!": not a valid host name)"},
      {"", R"(lookup "": not a valid host name)"},
      {over_long, R"(lookup ")" + over_long + R"(": not a valid host name)"},
      {"[::1]", R"(lookup "[::1]": not a valid host name)"},
      {"under_score.example", R"(lookup "under_score.example": not a valid host name)"},
      {"two\nlines", R"(lookup "two\nlines": not a valid host name)"},
  };
  for (const auto& c : refusals) {
    auto r = (*launcher)->Lookup(ctx, c.host);
    ASSERT_FALSE(r) << c.host;
    EXPECT_EQ(r.error().text(), c.err);
  }

  // Names that reach the resolver, up to the longest allowed, and that it
  // cannot know: the .invalid domain never exists.
  const std::string longest = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                              std::string(53, 'd') + ".invalid";
  ASSERT_EQ(longest.size(), 253u);
  for (const std::string& host : {std::string("nothing-here.invalid"), longest}) {
    auto r = (*launcher)->Lookup(ctx, host);
    ASSERT_FALSE(r) << host << " gave " << *r;
    EXPECT_TRUE(r.error().text().starts_with("lookup " + host + ": ")) << r.error().text();
    EXPECT_FALSE(r.error().text().ends_with("not a valid host name")) << r.error().text();
  }

  const util::Context late = util::Context().WithDeadline(util::Context::Clock::now() - std::chrono::seconds(1));
  auto r = (*launcher)->Lookup(late, "localhost");
  ASSERT_FALSE(r);
  EXPECT_TRUE(util::Is(r.error(), util::ErrDeadlineExceeded)) << r.error().text();
}

// The reason the lookups exist: after the root changes, the process's own
// resolver fails even for a name it resolved before, while the launcher,
// started before the change, still resolves it.
TEST(LauncherLookup, ServesAProcessWhoseRootChanged) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to change the root directory";
  testutil::ScratchDir empty;
  fs::permissions(empty.path(), fs::perms(0755));
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);

  std::string report = testutil::InChild([&]() -> std::string {
    std::string out = "before: " + SystemLookup("localhost") + "\n";
    LauncherConfig config;
    config.root = empty.path();
    config.tmp_dir = "/tmp/plinthwick";
    config.identity = Identity{nobody->pw_uid, nobody->pw_gid};
    auto launcher = StartLauncher(config);
    if (!launcher) return out + "start: " + launcher.error().text();
    // The drop, as start-up makes it.
    if (::chroot(empty.path().c_str()) != 0 || ::chdir("/") != 0 || ::setgid(nobody->pw_gid) != 0 ||
        ::setuid(nobody->pw_uid) != 0) {
      return out + "drop: " + std::strerror(errno);
    }
    out += "after: " + SystemLookup("localhost") + "\n";
    auto addr = (*launcher)->Lookup(util::Context().WithTimeout(std::chrono::seconds(60)), "localhost");
    return out + "launcher: " + (addr ? *addr : addr.error().text());
  });
  std::cout << report << "\n";  // the outcome, for whoever runs the test by hand
  EXPECT_TRUE(report.starts_with("before: ok\nafter: ")) << report;
  EXPECT_EQ(report.find("after: ok"), std::string::npos) << report;
  const std::string tail = "launcher: ";
  size_t at = report.find(tail);
  ASSERT_NE(at, std::string::npos) << report;
  EXPECT_TRUE(Loopback(report.substr(at + tail.size()))) << report;
}

}  // namespace
}  // namespace ffmpeg
