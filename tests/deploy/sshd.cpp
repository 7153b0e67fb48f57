/*
 * Runs a real sshd on the loopback address and presents it to rclone as an SFTP remote. The
 * constructor does all the work in order: it chooses the account, makes the keys, writes the
 * configuration, forks the server and waits until it accepts a connection. A failure does not
 * throw but leaves its text in error_, so a test checks error() before it relies on the port.
 * Configure then passes the port, user and key file on through environment variables, and the
 * destructor ends the child.
 */
#include "deploy/sshd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

namespace deploytest {

namespace {

// Serves as both user and group id when the tests run as root.
constexpr uid_t kNobody = 65534;

// Only opens a TCP connection and drops it; no SSH is spoken, so this shows that the server
// listens, not that a login works.
bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The whole name is put in capitals: "sftpt" and "type" give RCLONE_CONFIG_SFTPT_TYPE.
void SetEnv(const std::string& name, const std::string& key, const std::string& value) {
  std::string var = "RCLONE_CONFIG_" + name + "_" + key;
  std::transform(var.begin(), var.end(), var.begin(), [](unsigned char c) { return std::toupper(c); });
  ::setenv(var.c_str(), value.c_str(), 1);
}

}  // namespace

// Binds to port 0, lets the system choose, and reads the choice back. The socket is closed before
// the return, so the number is not reserved for the caller. Gives 0 when binding fails.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

SftpServer::SftpServer(const std::string& root_dir) {
  const bool root = ::geteuid() == 0;
  const uid_t uid = root ? kNobody : ::geteuid();
  const gid_t gid = root ? kNobody : ::getegid();
  const passwd* pw = ::getpwuid(uid);
  if (pw == nullptr) {
    error_ = "no user for the server";
    return;
  }
  // Copied at once, as the record belongs to the C library and a later lookup may overwrite it.
  user_ = pw->pw_name;
  ::chmod(dir_.path().c_str(), 0755);
  root_ = root_dir.empty() ? dir_ / "remote" : root_dir;
  std::filesystem::create_directories(root_);
  // "host" identifies the server, "client" is the key it admits, and "stranger" is left out of
  // authorized_keys so that a login with it fails.
  for (const char* key : {"host", "client", "stranger"}) {
    auto made = testutil::RunProgram({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir_ / key}, "/",
                                     {{"PATH", "/usr/bin:/bin"}});
    if (made.status != 0) {
      error_ = "ssh-keygen: " + made.output;
      return;
    }
  }
  std::filesystem::copy_file(dir_ / "client.pub", dir_ / "authorized_keys");
  port_ = FreePort();
  // PAM stays on: without it an unprivileged sshd cannot read the shadow
  // file and takes every account for locked; PAM asks its setgid helper.
  testutil::WriteFile(dir_ / "sshd_config", fmt::format(R"(ListenAddress 127.0.0.1:{}
HostKey {}
AuthorizedKeysFile {}
PidFile none
UsePAM yes
StrictModes no
PasswordAuthentication no
KbdInteractiveAuthentication no
AllowUsers {}
Subsystem sftp internal-sftp
LogLevel ERROR
)",
                                                        port_, dir_ / "host", dir_ / "authorized_keys", user_));
  // Root made these files, and the server, which runs as another user, could not read its private
  // host key otherwise.
  if (root) {
    for (const std::string& p : {root_, dir_ / "host", dir_ / "authorized_keys"}) {
      if (::chown(p.c_str(), uid, gid) != 0) error_ = "chown " + p;
    }
  }
  // Taken before the fork: if the test dies before the child asks for its death signal, the signal
  // never comes, and the changed parent id is what tells the child.
  const pid_t test = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    const std::string config = dir_ / "sshd_config";
    // Its messages (PAM's among them) go to a file, not into the test's
    // output, whose pipe it would otherwise hold open after a killed test.
    const std::string log = dir_ / "sshd.log";
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(126);
    // Groups go first and the user last, because after setuid the process may no longer change the
    // others.
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
    // It ends with the test, even one killed at its time limit (set after
    // the change of identity, which clears it).
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != test) ::_exit(126);
    ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", config.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Up to 200 tries with 50 ms between them, so about 10 seconds.
  for (int i = 0; i < 200; ++i) {
    if (Accepts(port_)) return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has been reaped, so the destructor must not signal or wait for this id again.
      pid_ = -1;
      error_ = "sshd ended at start: " + testutil::ReadFile(dir_ / "sshd.log");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "sshd does not accept connections";
}

SftpServer::~SftpServer() {
  // The check matters: kill with -1 would signal every process this user may reach.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

void SftpServer::Configure(const std::string& name, bool wrong_key, int port) const {
  SetEnv(name, "type", "sftp");
  SetEnv(name, "host", "127.0.0.1");
  SetEnv(name, "port", std::to_string(port != 0 ? port : port_));
  SetEnv(name, "user", user_);
  SetEnv(name, "key_file", dir_ / (wrong_key ? "stranger" : "client"));
}

}  // namespace deploytest
