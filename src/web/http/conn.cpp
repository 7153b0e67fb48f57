/*
 * Moves bytes between a socket and its buffer, with poll bounding the waits. Fill appends to the
 * buffer and Consume advances start_ past what the parser has used; the pending bytes are those
 * from start_ on. Write and SendFile push until everything is out, and turn to WaitWritable when
 * the socket is full.
 */
#include "web/http/conn.h"

#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "web/http/limits.h"

namespace web::http {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// Milliseconds until deadline for poll, at least 0.
int MsUntil(Clock::time_point deadline) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // The cap keeps the value within poll's int; callers therefore compare the clock with the
  // deadline before they call a wait timed out.
  return static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
}

}  // namespace

void Conn::Consume(std::size_t n) {
  start_ += std::min(n, buf_.size() - start_);
  if (start_ == buf_.size()) {
    buf_.clear();
    start_ = 0;
  }
}

Conn::Got Conn::Fill(Clock::time_point deadline) {
  // Keep the buffer from creeping: move pending bytes to the front first.
  if (start_ > 0) {
    // This moves the bytes, so a view of the pending ones taken before Fill must not be used after
    // it.
    buf_.erase(0, start_);
    start_ = 0;
  }
  while (true) {
    pollfd p{fd_.get(), POLLIN, 0};
    int ms = MsUntil(deadline);
    int r = ::poll(&p, 1, ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Got::Failed;
    }
    if (r == 0) {
      if (Clock::now() >= deadline) return Got::TimedOut;
      continue;  // the wait was capped; the deadline is further
    }
    const std::size_t old = buf_.size();
    // Room for a full chunk is added first and cut back to what recv delivered, or to the old size
    // on an error.
    buf_.resize(old + kReadChunk);
    ssize_t n = ::recv(fd_.get(), buf_.data() + old, kReadChunk, 0);
    if (n < 0) {
      buf_.resize(old);
      // A wakeup without data goes back to poll under the same deadline.
      if (errno == EINTR || errno == EAGAIN) continue;
      return Got::Failed;
    }
    buf_.resize(old + static_cast<std::size_t>(n));
    return n == 0 ? Got::Closed : Got::Data;
  }
}

bool Conn::WaitWritable() {
  // The time allowed starts afresh with each wait, so it limits one stall and not the whole
  // answer.
  const auto deadline = Clock::now() + kWriteStall;
  while (true) {
    pollfd p{fd_.get(), POLLOUT, 0};
    int r = ::poll(&p, 1, MsUntil(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r > 0) return (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
    if (Clock::now() >= deadline) return false;
  }
}

bool Conn::Write(std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE; MSG_DONTWAIT makes a
    // full socket return at once, so that the wait happens in WaitWritable with its limit.
    ssize_t n = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (!WaitWritable()) return false;
      continue;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool Conn::SendFile(int fd, std::int64_t offset, std::int64_t length) {
  off_t off = static_cast<off_t>(offset);
  while (length > 0) {
    // sendfile advances off itself, so after a partial send the next round continues where this
    // one stopped.
    ssize_t n = ::sendfile(fd_.get(), fd, &off, static_cast<std::size_t>(std::min<std::int64_t>(length, 1 << 20)));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (!WaitWritable()) return false;
      continue;
    }
    if (n == 0) return false;  // the file shrank under us
    length -= n;
  }
  return true;
}

}  // namespace web::http
