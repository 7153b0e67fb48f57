#include "deploy/s3server.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string_view>
#include <thread>
#include <vector>

namespace deploytest {

namespace {

// What the server prints once it listens, before its port.
constexpr std::string_view kListening = "S3rver listening on 127.0.0.1:";

}  // namespace

S3Server::S3Server(const std::string& bucket, bool log_requests, const std::string& data_dir)
    : log_(dir_ / "s3rver.log") {
  const std::string script =
      (std::filesystem::path(PLINTHWICK_BIN).parent_path() / "node_modules/s3rver/bin/s3rver.js").string();
  const std::string data = data_dir.empty() ? dir_ / "buckets" : data_dir;
  const std::string& log = log_;
  std::filesystem::create_directories(data);
  const pid_t test = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(126);
    // It ends with the test, even one killed at its time limit.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != test) ::_exit(126);
    // Port 0: the system picks a free one, which the server prints.
    std::vector<const char*> argv{"/usr/bin/node", script.c_str()};
    if (!log_requests) argv.push_back("--silent");
    for (const char* a : {"-d", data.c_str(), "-a", "127.0.0.1", "-p", "0", "--configure-bucket", bucket.c_str()}) {
      argv.push_back(a);
    }
    argv.push_back(nullptr);
    ::execv(argv[0], const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  for (int i = 0; i < 400; ++i) {
    const std::string out = testutil::ReadFile(log);
    if (const size_t at = out.find(kListening); at != std::string::npos && out.find('\n', at) != std::string::npos) {
      port_ = std::atoi(out.c_str() + at + kListening.size());
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "s3rver ended at start: " + testutil::ReadFile(log);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "s3rver does not say it listens: " + testutil::ReadFile(log);
}

S3Server::~S3Server() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string S3Server::Log() const { return testutil::ReadFile(log_); }

void S3Server::Configure(const std::string& name, int port) const {
  const auto set = [&](const std::string& key, const std::string& value) {
    ::setenv(("RCLONE_CONFIG_" + name + "_" + key).c_str(), value.c_str(), 1);
  };
  set("TYPE", "s3");
  set("PROVIDER", "Other");
  set("ENDPOINT", "http://127.0.0.1:" + std::to_string(port != 0 ? port : port_));
  set("ACCESS_KEY_ID", "S3RVER");
  set("SECRET_ACCESS_KEY", "S3RVER");
  set("FORCE_PATH_STYLE", "true");
  // A CA bundle named in the environment makes rclone's S3 client fail
  // before its first request ("unable to load custom CA bundle, HTTPClient's
  // transport unsupported type"); the server speaks plain HTTP anyway.
  ::unsetenv("AWS_CA_BUNDLE");
}

}  // namespace deploytest
