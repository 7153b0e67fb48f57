// One accepted TCP connection: its socket, the bytes read but not yet
// parsed, and reads and writes that wait no longer than a deadline.
//
// Belongs to the thread that serves the connection; Shutdown may be called
// from any thread to wake it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/fd.h"

namespace web::http {

using Clock = std::chrono::steady_clock;

class Conn {
 public:
  enum class Got { Data, Closed, TimedOut, Failed };

  explicit Conn(util::UniqueFd fd) : fd_(std::move(fd)) {}

  int Fd() const { return fd_.get(); }

  // Bytes read and not yet consumed.
  std::string_view Pending() const { return std::string_view(buf_).substr(start_); }
  void Consume(std::size_t n);

  // Reads what is available (up to 64 KiB) onto the pending bytes, waiting
  // until deadline for something to arrive.
  Got Fill(Clock::time_point deadline);

  // Writes all of data; fails when the peer stops taking bytes for the
  // write stall limit or goes away.
  bool Write(std::string_view data);
  // Sends length bytes of the file fd from offset the same way.
  bool SendFile(int fd, std::int64_t offset, std::int64_t length);

 private:
  bool WaitWritable();

  util::UniqueFd fd_;
  std::string buf_;
  std::size_t start_ = 0;  // buf_[start_:] is pending
};

}  // namespace web::http
