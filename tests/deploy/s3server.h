// An S3 server for deploy tests: s3rver (from the front-end packages) run
// by node on 127.0.0.1, on a port the system picks, keeping its buckets in
// a folder of its own, with one bucket made at start. It accepts its
// built-in key pair, S3RVER / S3RVER.
#pragma once

#include <sys/types.h>

#include <string>

#include "testutil/testutil.h"

namespace deploytest {

class S3Server {
 public:
  // Starts the server with the bucket named bucket; with log_requests it
  // writes a line for each request it serves into its log (Log), e.g.
  // "Fetched bucket ..." for each page of a listing. It keeps the buckets
  // in data_dir when given (it must exist; a server started again on it
  // serves what the one before stored), else in a folder of its own.
  explicit S3Server(const std::string& bucket = "site", bool log_requests = false,
                    const std::string& data_dir = "");
  // Stops the server.
  ~S3Server();
  S3Server(const S3Server&) = delete;
  S3Server& operator=(const S3Server&) = delete;

  // "" when serving, else why not.
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // What the server wrote so far.
  std::string Log() const;
  // Sets RCLONE_CONFIG_<name>_... so that the rclone remote "name:" reaches
  // the server with its key pair, buckets in the path. A port other than 0
  // is used instead of the server's.
  void Configure(const std::string& name, int port = 0) const;

 private:
  testutil::ScratchDir dir_;
  std::string log_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string error_;
};

}  // namespace deploytest
