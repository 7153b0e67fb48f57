// A parameterised suite whose cases share one SFTP and one S3 server of the
// tests' own, started once before its first case and stopped after its last.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "deploy/s3server.h"
#include "deploy/sshd.h"

namespace deploytest {

template <class Param>
class ServersSuite : public ::testing::TestWithParam<Param> {
 protected:
  static void SetUpTestSuite() {
    sftp_ = std::make_unique<SftpServer>();
    s3_ = std::make_unique<S3Server>("site");
  }
  static void TearDownTestSuite() {
    sftp_.reset();
    s3_.reset();
  }

  static inline std::unique_ptr<SftpServer> sftp_;
  static inline std::unique_ptr<S3Server> s3_;
};

}  // namespace deploytest
