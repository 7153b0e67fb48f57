// An SFTP server for deploy tests: the system's sshd run unprivileged on a
// free 127.0.0.1 port, with a host key of its own and one authorised key
// made for the test, serving its files through the built-in SFTP server.
// Started as root, it runs as nobody and the served folder belongs to
// nobody; otherwise it runs as the current user.
#pragma once

#include <sys/types.h>

#include <string>

#include "testutil/testutil.h"

namespace deploytest {

class SftpServer {
 public:
  // Serves root_dir when given (it must exist), else a folder of its own.
  explicit SftpServer(const std::string& root_dir = "");
  ~SftpServer();
  SftpServer(const SftpServer&) = delete;
  SftpServer& operator=(const SftpServer&) = delete;

  // "" when serving, else why not.
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // The folder that deploys write into, as the host sees it; its path is
  // the same on the server.
  const std::string& root() const { return root_; }
  // Sets RCLONE_CONFIG_<name>_... so that the rclone remote "name:" logs in
  // with the authorised key (or, with wrong_key, with a key the server does
  // not know). A port other than 0 is used instead of the server's.
  void Configure(const std::string& name, bool wrong_key = false, int port = 0) const;
  // The login name and the private key files Configure hands rclone.
  const std::string& user() const { return user_; }
  std::string key_file(bool wrong_key = false) const { return dir_ / (wrong_key ? "stranger" : "client"); }
  // The server's public host key, one line as ssh writes it.
  std::string host_key() const { return testutil::ReadFile(dir_ / "host.pub"); }

 private:
  testutil::ScratchDir dir_;
  std::string root_;
  std::string user_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string error_;
};

// A port on 127.0.0.1 that nothing listens on at the moment of the call.
int FreePort();

}  // namespace deploytest
