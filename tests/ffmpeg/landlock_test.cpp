// The Landlock rules on their own, without the socket filter that stands in
// front of them in the sandbox: the same attempts in a child with and
// without the ruleset.
#include "ffmpeg/landlock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>

#include "util/fd.h"

namespace ffmpeg {
namespace {

// Runs attempt in a child, restricted by ruleset unless it is -1; the
// attempt returns the errno it saw (0 for success), which comes back here.
int InChild(int ruleset, const std::function<int()>& attempt) {
  // A Landlock restriction cannot be lifted again, so each attempt gets a child of its own and the
  // test process stays unrestricted.
  pid_t pid = ::fork();
  if (pid == 0) {
    // 255 is none of the errno values expected below, so a failed restriction cannot pass for a
    // refusal.
    if (ruleset >= 0 && RestrictSelf(ruleset) != 0) ::_exit(255);
    ::_exit(attempt());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An exit status holds 8 bits, enough for EPERM (1) and EACCES (13). -1 means that the child did
  // not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Landlock, RefusesTCPSignalsAndAbstractSocketsBeyondTheSandbox) {
  const int abi = LandlockABI();
  // Landlock has had TCP rules since ABI 4 and scopes for signals and abstract sockets since ABI
  // 6.
  ASSERT_GE(abi, 6) << "this kernel's Landlock cannot refuse all of these";
  auto ruleset = BuildRuleset({});
  ASSERT_TRUE(ruleset) << ruleset.error().text();

  // Both listeners belong to the unrestricted parent. Nothing calls accept; a connect succeeds as
  // soon as it is in the backlog.
  util::UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::listen(listener.get(), 8), 0);
  // Replaces port 0 in addr with the port the kernel chose; the connect attempt below uses that
  // address.
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);

  // The process id keeps test runs at the same time from claiming one name.
  const std::string name = "plinthwick-landlock-test-" + std::to_string(::getpid());
  util::UniqueFd abstract(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  // The first byte stays zero, which marks the name as abstract, so the text starts at the second.
  std::memcpy(un.sun_path + 1, name.data(), name.size());
  // An abstract name has no terminator and every byte within the length counts, so passing sizeof
  // un would name another socket.
  const auto un_len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  ASSERT_EQ(::bind(abstract.get(), reinterpret_cast<sockaddr*>(&un), un_len), 0);
  ASSERT_EQ(::listen(abstract.get(), 8), 0);

  auto result = [](int rc) { return rc == 0 ? 0 : errno; };
  struct Case {
    const char* what;
    std::function<int()> attempt;
    int refused_with;
  };
  // File and TCP rules refuse with EACCES, scopes with EPERM. Signal 0 delivers nothing and only
  // asks whether sending is permitted.
  const Case cases[] = {
      {"tcp connect",
       [&] {
         int fd = ::socket(AF_INET, SOCK_STREAM, 0);
         return result(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
       },
       EACCES},
      {"tcp bind",
       [&] {
         int fd = ::socket(AF_INET, SOCK_STREAM, 0);
         // Port 0 lets the kernel choose, so without the ruleset this bind does not collide with a
         // port in use.
         sockaddr_in any{};
         any.sin_family = AF_INET;
         any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
         return result(::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any));
       },
       EACCES},
      {"abstract unix connect",
       [&] {
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         return result(::connect(fd, reinterpret_cast<const sockaddr*>(&un), un_len));
       },
       EPERM},
      {"signal to the parent", [&] { return result(::kill(::getppid(), 0)); }, EPERM},
      {"read a file", [&] { return ::open("/etc/passwd", O_RDONLY) >= 0 ? 0 : errno; }, EACCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The unrestricted run comes first: only an attempt that works there shows that the ruleset
    // caused the refusal.
    EXPECT_EQ(InChild(-1, c.attempt), 0) << "fails even without the sandbox";
    EXPECT_EQ(InChild(ruleset->get(), c.attempt), c.refused_with);
  }
}

}  // namespace
}  // namespace ffmpeg
