// The sandbox itself, shown with a small program that tries, inside the
// same sandbox the media tools get, what the sandbox must refuse.
#include "ffmpeg/sandbox.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

#include "testutil/testutil.h"
#include "util/fd.h"

namespace ffmpeg {
namespace {

using testutil::WriteFile;

// "attempt: result" lines of the probe program, by attempt.
std::map<std::string, std::string> Results(const std::string& out) {
  std::map<std::string, std::string> results;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    size_t sep = line.rfind(": ");
    if (sep != std::string::npos) results[line.substr(0, sep)] = line.substr(sep + 2);
  }
  return results;
}

class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input_ = dir_ / "input.mp4";
    output_ = dir_ / "output.mp4";
    WriteFile(input_, "in");
    WriteFile(output_, "old output");
    WriteFile(dir_ / "second.mp4", "another file next to the input");
    WriteFile(elsewhere_ / "file", "outside");
  }

  // The probe with the rules a media tool run gets: the input, the output,
  // the random device.
  Job Probe(std::vector<std::string> attempts) const {
    Job job;
    job.program = SANDBOX_PROBE_BIN;
    job.args = std::move(attempts);
    job.rules = {{input_, Access::Read}, {output_, Access::Write}, {"/dev/urandom", Access::Read}};
    job.capture_stdout = true;
    return job;
  }

  testutil::ScratchDir dir_, elsewhere_;
  std::string input_, output_;
  util::Context ctx_;
};

// A listening TCP socket on 127.0.0.1, an abstract Unix socket and a Unix
// socket at a path, all reachable for any process outside the sandbox.
struct Listeners {
  util::UniqueFd tcp, unix_sock, path_sock;
  int port = 0;
  std::string abstract_name = "plinthwick-sandbox-test-" + std::to_string(::getpid());
  std::string path;

  explicit Listeners(const std::string& socket_path) : path(socket_path) {
    tcp.Reset(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(tcp.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(tcp.get(), 8) != 0 ||
        ::getsockname(tcp.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("tcp listener");
    }
    port = ntohs(addr.sin_port);

    unix_sock.Reset(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    std::memcpy(un.sun_path + 1, abstract_name.data(), abstract_name.size());
    auto un_len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstract_name.size());
    if (::bind(unix_sock.get(), reinterpret_cast<sockaddr*>(&un), un_len) != 0 || ::listen(unix_sock.get(), 8) != 0) {
      throw std::runtime_error("abstract unix listener");
    }

    path_sock.Reset(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::memcpy(at.sun_path, path.data(), std::min(path.size(), sizeof at.sun_path - 1));
    if (::bind(path_sock.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(path_sock.get(), 8) != 0) {
      throw std::runtime_error("unix listener at " + path);
    }
  }
};

TEST_F(SandboxTest, OnlyTheGivenFilesAreReachable) {
  const int abi = LandlockABI();
  ASSERT_GE(abi, 1) << "the kernel has no Landlock";
  Listeners listeners(elsewhere_ / "sock");
  const std::string denied = "Permission denied";
  const std::string not_permitted = "Operation not permitted";
  struct Case {
    std::string attempt;
    std::string inside;       // the result in the sandbox
    bool works_outside;       // and outside it the same attempt succeeds
    int min_abi = 1;          // the Landlock version that can refuse it
  };
  const std::vector<Case> cases = {
      {"read:" + input_, "ok", true},
      {"write:" + output_, "ok", true},
      {"trunc:" + output_, "ok", true, 3},
      {"read:/dev/urandom", "ok", true},
      {"read:" + (dir_ / "second.mp4"), denied, true},
      {"read:/etc/passwd", denied, true},
      {std::string("read:") + SANDBOX_PROBE_BIN, "ok", true},  // its own program
      {"write:" + input_, denied, true},
      {"write:" + (elsewhere_ / "file"), denied, true},
      {"create:" + (dir_ / "new.mp4"), denied, false},
      // No sockets at all (the socket filter; landlock_test shows the
      // Landlock rules behind it).
      {"connect:" + std::to_string(listeners.port), denied, true},
      {"bind:0", denied, true},
      {"abstract:" + listeners.abstract_name, denied, true},
      {"unix:" + listeners.path, denied, true},
      {"signal:" + std::to_string(::getpid()), not_permitted, true, 6},
      {"exec:/bin/true", denied, false},  // last: it would replace the probe
  };
  std::vector<std::string> attempts;
  for (const auto& c : cases) attempts.push_back(c.attempt);

  auto inside = RunSandboxed(Probe(attempts), ctx_);
  ASSERT_TRUE(inside) << inside.error().text();
  ASSERT_TRUE(inside->exited) << inside->err;
  auto in_results = Results(inside->out);

  // The same attempts, minus those that change things, outside the sandbox.
  std::vector<std::string> outside_argv = {SANDBOX_PROBE_BIN};
  for (const auto& c : cases) {
    if (c.works_outside) outside_argv.push_back(c.attempt);
  }
  auto out_results = Results(testutil::RunProgram(outside_argv, "/", {}).output);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.attempt);
    if (abi < c.min_abi) {
      ADD_FAILURE() << "Landlock " << abi << " cannot refuse this; it needs version " << c.min_abi;
      continue;
    }
    EXPECT_EQ(in_results[c.attempt], c.inside);
    if (c.works_outside) {
      EXPECT_EQ(out_results[c.attempt], "ok");
    }
  }
}

TEST_F(SandboxTest, NoEnvironmentNoInputAndOutputDiscardedUnlessAsked) {
  ::setenv("PLINTHWICK_SANDBOX_TEST", "visible", 1);
  auto run = RunSandboxed(Probe({"env", "stdin"}), ctx_);
  ::unsetenv("PLINTHWICK_SANDBOX_TEST");
  ASSERT_TRUE(run) << run.error().text();
  auto results = Results(run->out);
  EXPECT_EQ(results["env"], "0");
  EXPECT_EQ(results["stdin"], "0");

  Job quiet = Probe({"env"});
  quiet.capture_stdout = false;
  auto q = RunSandboxed(quiet, ctx_);
  ASSERT_TRUE(q) << q.error().text();
  EXPECT_TRUE(q->exited);
  EXPECT_EQ(q->out, "");
}

// The probe waits forever: the run returns only because it was killed.
TEST_F(SandboxTest, TheContextOrAHangUpKillsTheProgram) {
  auto late = RunSandboxed(Probe({"pause"}), ctx_.WithTimeout(std::chrono::milliseconds(200)));
  ASSERT_FALSE(late);
  EXPECT_TRUE(util::Is(late.error(), util::ErrDeadlineExceeded)) << late.error().text();

  util::Context cancellable;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancellable.Cancel();
  });
  auto cancelled = RunSandboxed(Probe({"pause"}), cancellable);
  canceller.join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().text(), "context canceled");

  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  util::UniqueFd watched(pair[0]), caller(pair[1]);
  std::thread hang_up([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    caller.Reset();
  });
  auto hung = RunSandboxed(Probe({"pause"}), ctx_, watched.get());
  hang_up.join();
  ASSERT_FALSE(hung);
  EXPECT_TRUE(util::Is(hung.error(), util::ErrCanceled)) << hung.error().text();
}

TEST_F(SandboxTest, AProgramThatCannotStartIsAnError) {
  Job missing = Probe({});
  missing.program = dir_ / "no-such-tool";
  auto r = RunSandboxed(missing, ctx_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "open " + missing.program + ": No such file or directory");

  // Present but not executable.
  Job plain = Probe({});
  plain.program = input_;
  auto p = RunSandboxed(plain, ctx_);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().text(), "fork/exec " + input_ + ": Permission denied");
}

}  // namespace
}  // namespace ffmpeg
