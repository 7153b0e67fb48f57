// Host name lookups with a time limit. The launcher's side of them is shown
// through a real launcher in launcher_test.cpp; here, what ends a lookup the
// resolver never answers.
#include "ffmpeg/lookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "testutil/testutil.h"
#include "util/fd.h"

namespace ffmpeg {
namespace {

// In a mount namespace of a child process, the resolver is pointed at a
// loopback address where a socket takes the queries and never answers, and
// told to wait 30 seconds for it: the lookups below end long before.
TEST(LookUpHost, GivesUpAtTheDeadlineOrWhenTheCallerHangsUp) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a resolver configuration";
  testutil::ScratchDir dir;
  const char* kSilent = "127.83.45.61";
  testutil::WriteFile(dir / "resolv.conf", std::string("nameserver ") + kSilent + "\noptions timeout:30 attempts:1\n");
  testutil::WriteFile(dir / "nsswitch.conf", "hosts: dns\n");

  std::string report = testutil::InChild([&]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("skip: mount namespace: ") + std::strerror(errno);
    }
    for (const char* name : {"resolv.conf", "nsswitch.conf"}) {
      if (::mount((dir / name).c_str(), (std::string("/etc/") + name).c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return std::string("skip: mount ") + name + ": " + std::strerror(errno);
      }
    }
    util::UniqueFd silent(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(53);
    ::inet_pton(AF_INET, kSilent, &addr.sin_addr);
    if (::bind(silent.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      return std::string("skip: bind: ") + std::strerror(errno);
    }

    auto late = LookUpHost(util::Context().WithTimeout(std::chrono::milliseconds(200)), "silent.invalid");
    std::string out = "deadline: " + (late ? *late : late.error().text());

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return out + "\nsocketpair failed";
    util::UniqueFd mine(pair[0]);
    ::close(pair[1]);  // the caller is gone before the answer
    auto hung = LookUpHost(util::Context(), "silent.invalid", mine.get());
    return out + "\nhangup: " + (hung ? *hung : hung.error().text());
  });
  if (report.starts_with("skip: ")) GTEST_SKIP() << report;
  EXPECT_EQ(report, "deadline: context deadline exceeded\nhangup: context canceled");
}

}  // namespace
}  // namespace ffmpeg
